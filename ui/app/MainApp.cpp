// Start-up of the application inside the framework: readiness, help path, the common-controls
// check, the modal run of the sheet (which the termination signals close), and the help command.
#include "ui/app/MainApp.h"

#include <cstdlib>
#include <cstring>

#include "framework/windows/winuser.h"
#include "monitor/DriverMonitor.h"
#include "ui/app/HelpPath.h"
#include "ui/sheet/ModalShapePropSheet.h"

const char kAppCaption[] = "Vantrel Security Driver Probix Application";
const char kNotReadyText[] =
    "Failure to access Vantrel Security Driver.\nPlease see probix.log file for details.";
const char kOldCommonControlsText[] =
    "Probix has discovered an old version of COMCTL32.DLL on this system.\n\n"
    "Please run 40COMUPD.EXE to update the COMCTL32.DLL file and run Probix again.\n\n"
    "The file 40COMUPD.EXE can be found in the root directory of the Vantrel Security Driver "
    "installation CD-ROM and also on the Microsoft web site (www.microsoft.com).\n";

namespace {

// SIGTERM, SIGINT and SIGHUP close the sheet as its OK button does (the relabelled Cancel), so
// that the pages' cancel handling runs, a run stops, and the log is flushed and closed on the way
// out.
void CloseSheetOnSignal() {
  if (auto* pSheet = dynamic_cast<CPropertySheet*>(AfxGetMainWnd()))
    pSheet->PressButton(PSBTN_CANCEL);
}

}  // namespace

BEGIN_MESSAGE_MAP(CMainApp, CWinApp)
ON_COMMAND(ID_HELP, OnHelp)
END_MESSAGE_MAP()

CMainApp::CMainApp() : CWinApp(nullptr) {}

CMainApp::~CMainApp() {}

BOOL CMainApp::InitInstance() {
  if (!theDriverMonitor.m_bReady) {
    ::MessageBoxA(nullptr, kNotReadyText, kAppCaption, MB_OK);
    return FALSE;
  }

  Enable3dControlsStatic();

  // A path that does not fit its buffers leaves the help without a file rather than cut it.
  char szHelpPath[_MAX_PATH];
  ComposeOwnHelpFilePath(szHelpPath);
  std::free(const_cast<char*>(m_pszHelpFilePath));
  const std::size_t nHelpPath = std::strlen(szHelpPath) + 1;
  char* pszHelpCopy = static_cast<char*>(std::malloc(nHelpPath));
  if (pszHelpCopy != nullptr) std::memcpy(pszHelpCopy, szHelpPath, nHelpPath);
  m_pszHelpFilePath = pszHelpCopy;

  HMODULE hCommonControls = LoadLibraryA("COMCTL32.DLL");
  if (hCommonControls == nullptr) return FALSE;

  // Only recent versions export DllGetVersion; it is looked up, never called.
  if (GetProcAddress(hCommonControls, "DllGetVersion") == nullptr) {
    ::MessageBoxA(nullptr, kOldCommonControlsText, kAppCaption, MB_OK | MB_ICONWARNING);
  } else {
    CModalShapePropSheet sheet;
    m_pMainWnd = &sheet;
    AfxHandleTerminationSignals(&CloseSheetOnSignal);
    sheet.DoModal();
  }

  FreeLibrary(hCommonControls);
  return FALSE;
}

void CMainApp::OnHelp() {
  ::WinHelpA(m_pMainWnd != nullptr ? m_pMainWnd->GetSafeHwnd() : nullptr, m_pszHelpFilePath,
             HELP_CONTEXT, 1);
}
