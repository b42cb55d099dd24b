// The application object: refuses to start without a ready driver monitor, finds the help file,
// checks the common-controls library, and runs the main sheet modally. It never runs a message
// loop of its own: InitInstance returns FALSE on every path.
#pragma once

#include "framework/windows/afxwin.h"

class CMainApp : public CWinApp {
 public:
  CMainApp();
  ~CMainApp() override;

  BOOL InitInstance() override;

 protected:
  afx_msg void OnHelp();

  DECLARE_MESSAGE_MAP()
};

extern CMainApp theApp;

// The texts of the two start-up boxes and their caption.
extern const char kAppCaption[];
extern const char kNotReadyText[];
extern const char kOldCommonControlsText[];
