// The property sheet of the common controls (PropertySheetA) with the framework's pages: the
// sheet is attached as it is created, so that its OnInitDialog runs before the common controls'
// own initialisation (Default); each page is attached when its dialog starts, and the sheet's
// notifications reach the pages' virtual functions.
#include <string>
#include <vector>

#include "framework/windows/win32/src/internal.h"

struct CPropertySheet::SheetState {
  std::vector<CPropertyPage*> pages;
  std::string caption;
};

namespace {

// The page dialogs' procedure: the first message a page's dialog gets that the framework can
// see is WM_INITDIALOG, which carries the page's record; the page is attached then and handles
// the message itself. Everything later reaches it through the framework's window procedure.
INT_PTR CALLBACK PageDialogProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_INITDIALOG) return FALSE;
  auto* psp = reinterpret_cast<const PROPSHEETPAGEA*>(lParam);
  auto* page = psp != nullptr ? reinterpret_cast<CPropertyPage*>(psp->lParam) : nullptr;
  if (page == nullptr || fw32::Lookup(hWnd) != nullptr) return TRUE;
  fw32::Attach(page, hWnd);
  return static_cast<INT_PTR>(fw32::Dispatch(page, WM_INITDIALOG, wParam, lParam));
}

}  // namespace

IMPLEMENT_DYNAMIC(CPropertyPage, CDialog)

BEGIN_MESSAGE_MAP(CPropertyPage, CDialog)
END_MESSAGE_MAP()

CPropertyPage::CPropertyPage() : CPropertyPage(0, 0) {}

CPropertyPage::CPropertyPage(UINT nIDTemplate, UINT nIDCaption) : CDialog(nIDTemplate, nullptr) {
  m_psp = {};
  m_psp.dwSize = sizeof(m_psp);
  m_psp.dwFlags = PSP_DEFAULT;
  m_psp.pszTemplate = MAKEINTRESOURCEA(nIDTemplate);
  // A Help button when the application handles ID_HELP, as the page says from its making on.
  if (AfxHelpEnabled()) m_psp.dwFlags |= PSP_HASHELP;
  if (nIDCaption != 0) {
    m_psp.dwFlags |= PSP_USETITLE;
    m_psp.pszTitle = MAKEINTRESOURCEA(nIDCaption);
  }
}

CPropertyPage::~CPropertyPage() {}

CPropertySheet* CPropertyPage::GetSheet() const {
  return dynamic_cast<CPropertySheet*>(GetParent());
}

void CPropertyPage::SetModified(BOOL bChanged) {
  HWND hSheet = ::GetParent(m_hWnd);
  if (hSheet != nullptr)
    ::SendMessageA(hSheet, bChanged ? PSM_CHANGED : PSM_UNCHANGED, reinterpret_cast<WPARAM>(m_hWnd),
                   0);
}

void CPropertyPage::CancelToClose() {
  HWND hSheet = ::GetParent(m_hWnd);
  if (hSheet != nullptr) ::SendMessageA(hSheet, PSM_CANCELTOCLOSE, 0, 0);
}

BOOL CPropertyPage::OnSetActive() {
  return TRUE;
}

BOOL CPropertyPage::OnKillActive() {
  return UpdateData(TRUE);
}

BOOL CPropertyPage::OnApply() {
  OnOK();
  return TRUE;
}

void CPropertyPage::OnReset() {
  OnCancel();
}

void CPropertyPage::OnOK() {}

void CPropertyPage::OnCancel() {}

BOOL CPropertyPage::OnQueryCancel() {
  return TRUE;
}

BOOL CPropertyPage::OnInitDialog() {
  return CDialog::OnInitDialog();
}

BOOL CPropertyPage::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
  const auto* pHdr = reinterpret_cast<const NMHDR*>(lParam);
  LRESULT lResult = 0;
  switch (pHdr->code) {
    case PSN_SETACTIVE:
      lResult = OnSetActive() ? 0 : -1;
      break;
    case PSN_KILLACTIVE:
      lResult = OnKillActive() ? FALSE : TRUE;
      break;
    case PSN_APPLY:
      lResult = OnApply() ? PSNRET_NOERROR : PSNRET_INVALID_NOCHANGEPAGE;
      break;
    case PSN_RESET:
      OnReset();
      break;
    case PSN_QUERYCANCEL:
      lResult = OnQueryCancel() ? FALSE : TRUE;
      break;
    case PSN_HELP:
      SendMessage(WM_COMMAND, ID_HELP, 0);
      break;
    default:
      return CDialog::OnNotify(wParam, lParam, pResult);
  }
  // The sheet reads the answer from the dialog's result as well as from the call's.
  ::SetWindowLongPtrA(m_hWnd, DWLP_MSGRESULT, lResult);
  *pResult = lResult;
  return TRUE;
}

IMPLEMENT_DYNAMIC(CPropertySheet, CWnd)

BEGIN_MESSAGE_MAP(CPropertySheet, CWnd)
END_MESSAGE_MAP()

CPropertySheet::CPropertySheet() : m_pSheet(new SheetState) {
  CommonConstruct(nullptr, 0);
}

CPropertySheet::CPropertySheet(UINT nIDCaption, CWnd* pParentWnd, UINT iSelectPage)
    : m_pSheet(new SheetState) {
  char szCaption[256] = "";
  ::LoadStringA(::GetModuleHandleA(nullptr), nIDCaption, szCaption, sizeof(szCaption));
  m_pSheet->caption = szCaption;
  CommonConstruct(pParentWnd, iSelectPage);
}

CPropertySheet::CPropertySheet(LPCSTR pszCaption, CWnd* pParentWnd, UINT iSelectPage)
    : m_pSheet(new SheetState) {
  m_pSheet->caption = pszCaption != nullptr ? pszCaption : "";
  CommonConstruct(pParentWnd, iSelectPage);
}

CPropertySheet::~CPropertySheet() {
  delete m_pSheet;
}

void CPropertySheet::CommonConstruct(CWnd* pParentWnd, UINT iSelectPage) {
  m_psh = {};
  m_psh.dwSize = sizeof(m_psh);
  m_psh.dwFlags = PSH_PROPSHEETPAGE;
  if (AfxHelpEnabled()) m_psh.dwFlags |= PSH_HASHELP;
  m_psh.hwndParent = pParentWnd != nullptr ? pParentWnd->m_hWnd : nullptr;
  m_psh.nStartPage = iSelectPage;
  m_bStacked = TRUE;
}

void CPropertySheet::AddPage(CPropertyPage* pPage) {
  m_pSheet->pages.push_back(pPage);
}

void CPropertySheet::RemovePage(int nPage) {
  if (nPage < 0 || nPage >= GetPageCount()) return;
  if (m_hWnd != nullptr) ::SendMessageA(m_hWnd, PSM_REMOVEPAGE, static_cast<WPARAM>(nPage), 0);
  m_pSheet->pages.erase(m_pSheet->pages.begin() + nPage);
}

int CPropertySheet::GetPageCount() const {
  return static_cast<int>(m_pSheet->pages.size());
}

CPropertyPage* CPropertySheet::GetPage(int nPage) const {
  if (nPage < 0 || nPage >= GetPageCount()) return nullptr;
  return m_pSheet->pages[static_cast<std::size_t>(nPage)];
}

int CPropertySheet::GetPageIndex(CPropertyPage* pPage) const {
  for (int i = 0; i < GetPageCount(); ++i)
    if (m_pSheet->pages[static_cast<std::size_t>(i)] == pPage) return i;
  return -1;
}

int CPropertySheet::GetActiveIndex() const {
  if (m_hWnd == nullptr) return static_cast<int>(m_psh.nStartPage);
  HWND hTab = reinterpret_cast<HWND>(::SendMessageA(m_hWnd, PSM_GETTABCONTROL, 0, 0));
  return hTab != nullptr ? static_cast<int>(::SendMessageA(hTab, TCM_GETCURSEL, 0, 0)) : -1;
}

CPropertyPage* CPropertySheet::GetActivePage() const {
  return GetPage(GetActiveIndex());
}

BOOL CPropertySheet::SetActivePage(int nPage) {
  if (m_hWnd == nullptr) {
    m_psh.nStartPage = static_cast<UINT>(nPage);
    return TRUE;
  }
  return static_cast<BOOL>(::SendMessageA(m_hWnd, PSM_SETCURSEL, static_cast<WPARAM>(nPage), 0));
}

BOOL CPropertySheet::SetActivePage(CPropertyPage* pPage) {
  const int nPage = GetPageIndex(pPage);
  return nPage >= 0 ? SetActivePage(nPage) : FALSE;
}

CWnd* CPropertySheet::GetTabControl() const {
  if (m_hWnd == nullptr) return nullptr;
  return CWnd::FromHandle(reinterpret_cast<HWND>(::SendMessageA(m_hWnd, PSM_GETTABCONTROL, 0, 0)));
}

void CPropertySheet::SetTitle(LPCSTR lpszText, UINT nStyle) {
  m_pSheet->caption = lpszText != nullptr ? lpszText : "";
  m_psh.dwFlags = (m_psh.dwFlags & ~PSH_PROPTITLE) | (nStyle & PSH_PROPTITLE);
  if (m_hWnd != nullptr)
    ::SendMessageA(m_hWnd, PSM_SETTITLEA, nStyle, reinterpret_cast<LPARAM>(lpszText));
}

BOOL CPropertySheet::PressButton(int nButton) {
  if (m_hWnd == nullptr) return FALSE;
  ::SendMessageA(m_hWnd, PSM_PRESSBUTTON, static_cast<WPARAM>(nButton), 0);
  return TRUE;
}

void CPropertySheet::EndDialog(int nEndID) {
  if (m_hWnd != nullptr) ::EndDialog(m_hWnd, nEndID);
}

INT_PTR CPropertySheet::DoModal() {
  const HINSTANCE hInstance = ::GetModuleHandleA(nullptr);
  const bool bHelp = AfxHelpEnabled() != FALSE;
  std::vector<PROPSHEETPAGEA> records;
  // Templates from the test hook, alive while the sheet creates its pages.
  std::vector<std::string> hooked(m_pSheet->pages.size());
  for (std::size_t i = 0; i < m_pSheet->pages.size(); ++i) {
    CPropertyPage* page = m_pSheet->pages[i];
    PROPSHEETPAGEA psp = page->m_psp;
    psp.dwSize = sizeof(psp);
    psp.hInstance = hInstance;
    if (fw32::HookedResource(fw::ResourceKind::Dialog, CWndAccess::TemplateId(page), &hooked[i])) {
      psp.dwFlags |= PSP_DLGINDIRECT;
      psp.pResource = reinterpret_cast<LPCDLGTEMPLATEA>(hooked[i].data());
    } else {
      psp.pszTemplate = MAKEINTRESOURCEA(CWndAccess::TemplateId(page));
    }
    if (bHelp) psp.dwFlags |= PSP_HASHELP;
    psp.pfnDlgProc = &PageDialogProc;
    psp.lParam = reinterpret_cast<LPARAM>(page);
    records.push_back(psp);
  }
  PROPSHEETHEADERA psh = m_psh;
  psh.dwSize = sizeof(psh);
  psh.dwFlags |= PSH_PROPSHEETPAGE;
  psh.dwFlags &= ~(PSH_MODELESS | PSH_USECALLBACK);
  if (bHelp) psh.dwFlags |= PSH_HASHELP;
  psh.hInstance = hInstance;
  psh.pszCaption = m_pSheet->caption.c_str();
  psh.nPages = static_cast<UINT>(records.size());
  psh.ppsp = records.data();
  if (psh.hwndParent == nullptr && AfxGetMainWnd() != nullptr && AfxGetMainWnd() != this)
    psh.hwndParent = AfxGetMainWnd()->m_hWnd;
  m_psh.dwFlags = psh.dwFlags;

  INT_PTR nResult;
  CWndAccess::State(this).modal = true;
  {
    fw32::CreationHook hook(this);
    nResult = ::PropertySheetA(&psh);
  }
  fw32::ModalEnded(this);
  // The sheet's window is gone with its modal run; the result says whether anything was applied.
  return nResult > 0 ? IDOK : IDCANCEL;
}

BOOL CPropertySheet::OnInitDialog() {
  if (!(m_psh.dwFlags & PSH_WIZARD)) {
    CWnd* pTab = GetTabControl();
    if (pTab != nullptr) {
      RECT rcTab;
      pTab->GetWindowRect(&rcTab);
      ScreenToClient(&rcTab);
      RECT rc32 = {0, 0, 0, 32};
      MapDialogRect(&rc32);
      if (rc32.bottom < rcTab.bottom) {
        const LONG d = (rcTab.bottom - rcTab.top) - rc32.bottom;
        const UINT nFlags = SWP_NOZORDER | SWP_NOACTIVATE;
        pTab->SetWindowPos(nullptr, 0, 0, rcTab.right - rcTab.left, rc32.bottom,
                           nFlags | SWP_NOMOVE);
        for (int nID : {IDOK, IDCANCEL, ID_APPLY_NOW, IDHELP}) {
          if (CWnd* pButton = GetDlgItem(nID)) {
            RECT rc;
            pButton->GetWindowRect(&rc);
            ScreenToClient(&rc);
            pButton->SetWindowPos(nullptr, rc.left, rc.top - d, 0, 0, nFlags | SWP_NOSIZE);
          }
        }
        RECT rcWindow;
        GetWindowRect(&rcWindow);
        SetWindowPos(nullptr, 0, 0, rcWindow.right - rcWindow.left,
                     rcWindow.bottom - rcWindow.top - d, nFlags | SWP_NOMOVE);
      }
    }
  }
  const BOOL bResult = static_cast<BOOL>(Default());
  if (!m_bStacked)
    if (CWnd* pTab = GetTabControl()) pTab->ModifyStyle(TCS_MULTILINE, 0);
  if (!(GetStyle() & WS_CHILD)) CenterWindow();
  return bResult;
}

LRESULT CPropertySheet::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  return CWnd::DefWindowProc(message, wParam, lParam);
}

BOOL CPropertySheet::OnCommand(WPARAM wParam, LPARAM lParam) {
  return CWnd::OnCommand(wParam, lParam);
}

BOOL CPropertySheet::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
  if (message == WM_INITDIALOG) {
    *pResult = OnInitDialog();
    fw32::ModalShown(this);
    return TRUE;
  }
  return CWnd::OnWndMsg(message, wParam, lParam, pResult);
}
