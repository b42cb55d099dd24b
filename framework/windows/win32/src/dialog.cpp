// CDialog over the system's dialog manager, from the dialog templates that the resource compiler
// put into the executable. The data exchange is the backends' shared one
// (../src/data_exchange.cpp).

#include <string>

#include "framework/windows/win32/src/internal.h"

namespace {

// The dialog procedure under the framework's window procedure: everything reaches the object
// first, so what arrives here is the default processing, which the dialog manager does.
INT_PTR CALLBACK DialogProc(HWND, UINT message, WPARAM, LPARAM) {
  return message == WM_INITDIALOG ? TRUE : FALSE;
}

}  // namespace

IMPLEMENT_DYNAMIC(CDialog, CWnd)

BEGIN_MESSAGE_MAP(CDialog, CWnd)
END_MESSAGE_MAP()

CDialog::CDialog() : m_nIDHelp(0), m_nIDTemplate(0), m_pParentWnd(nullptr) {}

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd)
    : m_nIDHelp(nIDTemplate), m_nIDTemplate(nIDTemplate), m_pParentWnd(pParentWnd) {}

CDialog::~CDialog() {}

INT_PTR CDialog::DoModal() {
  HWND hParent = m_pParentWnd != nullptr ? m_pParentWnd->m_hWnd : nullptr;
  if (hParent == nullptr && AfxGetMainWnd() != this && AfxGetMainWnd() != nullptr)
    hParent = AfxGetMainWnd()->m_hWnd;
  const HINSTANCE hInstance = ::GetModuleHandleA(nullptr);
  const LPARAM lParam = reinterpret_cast<LPARAM>(this);
  std::string hooked;
  INT_PTR nResult;
  CWndAccess::State(this).modal = true;
  {
    fw32::CreationHook hook(this);
    if (fw32::HookedResource(fw::ResourceKind::Dialog, m_nIDTemplate, &hooked))
      nResult =
          ::DialogBoxIndirectParamA(hInstance, reinterpret_cast<LPCDLGTEMPLATEA>(hooked.data()),
                                    hParent, &DialogProc, lParam);
    else
      nResult = ::DialogBoxParamA(hInstance, MAKEINTRESOURCEA(m_nIDTemplate), hParent, &DialogProc,
                                  lParam);
  }
  fw32::ModalEnded(this);
  return nResult;
}

BOOL CDialog::Create(UINT nIDTemplate, CWnd* pParentWnd) {
  m_nIDTemplate = nIDTemplate;
  m_pParentWnd = pParentWnd;
  const HINSTANCE hInstance = ::GetModuleHandleA(nullptr);
  const HWND hParent = pParentWnd != nullptr ? pParentWnd->m_hWnd : nullptr;
  const LPARAM lParam = reinterpret_cast<LPARAM>(this);
  std::string hooked;
  fw32::CreationHook hook(this);
  if (fw32::HookedResource(fw::ResourceKind::Dialog, nIDTemplate, &hooked))
    return ::CreateDialogIndirectParamA(hInstance, reinterpret_cast<LPCDLGTEMPLATEA>(hooked.data()),
                                        hParent, &DialogProc, lParam) != nullptr;
  return ::CreateDialogParamA(hInstance, MAKEINTRESOURCEA(nIDTemplate), hParent, &DialogProc,
                              lParam) != nullptr;
}

void CDialog::EndDialog(int nResult) {
  ::EndDialog(m_hWnd, nResult);
}

BOOL CDialog::OnInitDialog() {
  UpdateData(FALSE);
  return TRUE;
}

void CDialog::NextDlgCtrl() const {
  ::SendMessageA(m_hWnd, WM_NEXTDLGCTL, 0, 0);
}

void CDialog::PrevDlgCtrl() const {
  ::SendMessageA(m_hWnd, WM_NEXTDLGCTL, 1, 0);
}

void CDialog::GotoDlgCtrl(CWnd* pWndCtrl) {
  if (pWndCtrl != nullptr)
    ::SendMessageA(m_hWnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(pWndCtrl->m_hWnd), 1);
}

void CDialog::SetDefID(UINT nID) {
  ::SendMessageA(m_hWnd, DM_SETDEFID, nID, 0);
}

DWORD CDialog::GetDefID() const {
  return static_cast<DWORD>(::SendMessageA(m_hWnd, DM_GETDEFID, 0, 0));
}

void CDialog::OnOK() {
  if (UpdateData(TRUE)) EndDialog(IDOK);
}

void CDialog::OnCancel() {
  EndDialog(IDCANCEL);
}

BOOL CDialog::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
  if (CWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
  if (nCode == CN_COMMAND && pHandlerInfo == nullptr) {
    if (nID == IDOK) {
      OnOK();
      return TRUE;
    }
    if (nID == IDCANCEL) {
      OnCancel();
      return TRUE;
    }
  }
  // Commands a dialog does not handle go to the application (ID_HELP, for one).
  CWinApp* app = AfxGetApp();
  return app != nullptr ? app->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo) : FALSE;
}

BOOL CDialog::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
  if (message == WM_INITDIALOG) {
    *pResult = OnInitDialog();
    fw32::ModalShown(this);
    return TRUE;
  }
  return CWnd::OnWndMsg(message, wParam, lParam, pResult);
}
