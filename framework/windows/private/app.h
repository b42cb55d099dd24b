// The application object's place in the framework (appobject.cpp): set by CWinApp, read by
// AfxGetApp and its kin, and told when the main window goes.
#pragma once

class CWinApp;
class CWnd;

namespace fw {

void SetCurrentApp(CWinApp* app);
// TRUE while CWinApp::Run's message loop is active.
void SetMessageLoopRunning(bool running);
// Called when a main window goes: clears m_pMainWnd and ends the application's message loop.
void MainWindowGone(CWnd* wnd);

}  // namespace fw
