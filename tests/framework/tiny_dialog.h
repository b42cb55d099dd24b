// A tiny dialog shaped like the system's count page: three auto radio buttons in one group, a
// digits-only count edit with its label, a check box, Start/Stop and OK/Cancel, with the data
// exchange of the count and the handlers counting what they were told.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tests/framework/fixture.h"

#define IDD_TINY 100
#define IDC_ONCE 1011
#define IDC_REPEAT 1012
#define IDC_CONTINUOUS 1013
#define IDC_START 1014
#define IDC_STOP 1015
#define IDC_COUNT 1016
#define IDC_CLEAR 1027
#define IDC_LABEL 1030
#define IDC_FAST 1040
#define IDC_SLOW 1041

inline const char kTinyScript[] = R"(
#include <windows.h>
100 DIALOG 0, 0, 292, 120
STYLE DS_MODALFRAME | WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU
CAPTION "Tiny"
FONT 8, "MS Sans Serif"
BEGIN
  GROUPBOX "Select", -1, 7, 7, 123, 58
  CONTROL "&Once", 1011, "Button", BS_AUTORADIOBUTTON, 17, 15, 60, 14
  CONTROL "&Continuous", 1013, "Button", BS_AUTORADIOBUTTON, 17, 30, 60, 14
  CONTROL "&Repeat", 1012, "Button", BS_AUTORADIOBUTTON, 17, 45, 43, 14
  EDITTEXT 1016, 65, 45, 30, 14, ES_RIGHT | ES_AUTOHSCROLL | ES_NUMBER
  LTEXT "Times", -1, 100, 45, 28, 15
  CONTROL "C&lear", 1027, "Button", BS_AUTOCHECKBOX | WS_TABSTOP, 141, 19, 86, 10
  LTEXT "&Number", 1030, 141, 40, 40, 10
  EDITTEXT 1017, 185, 40, 40, 14, ES_READONLY
  CONTROL "&Fast", 1040, "Button", BS_AUTORADIOBUTTON | WS_GROUP, 141, 60, 40, 10
  CONTROL "Slo&w", 1041, "Button", BS_AUTORADIOBUTTON, 141, 72, 40, 10
  PUSHBUTTON "&Start", 1014, 247, 18, 32, 14
  PUSHBUTTON "S&top", 1015, 247, 36, 32, 14
  DEFPUSHBUTTON "OK", IDOK, 180, 100, 50, 14
  PUSHBUTTON "Cancel", IDCANCEL, 235, 100, 50, 14
END
)";

class CTinyDlg : public CDialog {
 public:
  CTinyDlg() : CDialog(IDD_TINY) {}

  int m_nCount = 0;
  bool m_bValidate = true;      // DDV_MinMaxInt after DDX_Text
  bool m_bFixOnChange = false;  // the count page's answer to a change: validate, else put back 10
  bool m_bEnds = true;          // OK and Cancel end the dialog
  std::vector<std::string> events;
  std::function<void(CTinyDlg*)> onInit;
  std::function<void()> onStart;

 protected:
  void DoDataExchange(CDataExchange* pDX) override {
    DDX_Text(pDX, IDC_COUNT, m_nCount);
    if (m_bValidate) DDV_MinMaxInt(pDX, m_nCount, 1, 99999);
  }
  BOOL OnInitDialog() override {
    CDialog::OnInitDialog();
    if (onInit) onInit(this);
    return TRUE;
  }
  void OnOK() override {
    events.push_back("ok");
    if (m_bEnds) CDialog::OnOK();
  }
  void OnCancel() override {
    events.push_back("cancel");
    if (m_bEnds) CDialog::OnCancel();
  }
  afx_msg void OnMode() { events.push_back("mode"); }
  afx_msg void OnStart() {
    events.push_back("start");
    if (onStart) onStart();
  }
  afx_msg void OnStop() { events.push_back("stop"); }
  afx_msg void OnClear() { events.push_back("clear"); }
  afx_msg void OnFast() { events.push_back("fast"); }
  afx_msg void OnChangeCount() {
    events.push_back("change");
    if (!m_bFixOnChange) return;
    UpdateData(TRUE);
    if (m_nCount < 1 || m_nCount > 99999) {
      m_nCount = 10;
      UpdateData(FALSE);
    }
  }
  DECLARE_MESSAGE_MAP()
};

class TinyDialogTest : public FrameworkTest {
 protected:
  ScopedModule module{kTinyScript};
};
