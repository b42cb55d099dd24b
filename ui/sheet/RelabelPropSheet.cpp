// The button work of the main sheet. The sheet is shrunk before the platform lays it out, moving
// every button but IDOK up by the same amount, so that the platform's own sizing afterwards
// leaves IDOK below the visible part while the others land in the button row.
#include "ui/sheet/RelabelPropSheet.h"

#include "framework/windows/winuser.h"
#include "ui/res/resource.h"

namespace {

// The buttons that move with the shrinking; IDOK is deliberately not among them.
const int kMovedButtons[] = {IDCANCEL, ID_APPLY_NOW, IDHELP};

}  // namespace

CRelabelPropSheet::CRelabelPropSheet(LPCSTR pszCaption, CWnd* pParentWnd, UINT iSelectPage)
    : CPropertySheet(pszCaption, pParentWnd, iSelectPage) {}

CRelabelPropSheet::~CRelabelPropSheet() {}

BOOL CRelabelPropSheet::OnInitDialog() {
  if (!(m_psh.dwFlags & PSH_WIZARD)) {
    CWnd* pTab = GetDlgItem(AFX_IDC_TAB_CONTROL);
    if (pTab != nullptr) {
      RECT rcTab;
      pTab->GetWindowRect(&rcTab);
      ScreenToClient(&rcTab);

      RECT rcHeight = {0, 0, 0, 32};
      MapDialogRect(&rcHeight);
      const LONG nHeight = rcHeight.bottom;

      if (nHeight < rcTab.bottom) {
        const LONG d = (rcTab.bottom - rcTab.top) - nHeight;
        pTab->SetWindowPos(nullptr, 0, 0, rcTab.right - rcTab.left, nHeight,
                           SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        for (int nID : kMovedButtons) {
          CWnd* pButton = GetDlgItem(nID);
          if (pButton == nullptr) continue;
          RECT rc;
          pButton->GetWindowRect(&rc);
          ScreenToClient(&rc);
          pButton->SetWindowPos(nullptr, rc.left, rc.top - d, 0, 0,
                                SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
          if (nID == IDCANCEL) pButton->SetWindowText("OK");
        }
        RECT rcWindow;
        GetWindowRect(&rcWindow);
        SetWindowPos(nullptr, 0, 0, rcWindow.right - rcWindow.left,
                     (rcWindow.bottom - rcWindow.top) - d,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      }
    }
  }

  const BOOL bResult = static_cast<BOOL>(Default());

  if (!m_bStacked) {
    HWND hTab = reinterpret_cast<HWND>(SendMessage(PSM_GETTABCONTROL, 0, 0));
    CWnd* pTab = CWnd::FromHandle(hTab);
    if (pTab != nullptr) pTab->ModifyStyle(TCS_MULTILINE, 0);
  }

  CWnd* pApply = GetDlgItem(ID_APPLY_NOW);
  if (pApply != nullptr) {
    pApply->EnableWindow(TRUE);
    pApply->SetWindowText("Log File");
  }

  if (!(GetStyle() & WS_CHILD)) CenterWindow();

  HICON hIcon = AfxGetApp()->LoadIcon(IDI_MAIN);
  SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(hIcon));

  return bResult;
}
