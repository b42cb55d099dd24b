// Property sheets: the platform sheet's window (tab control and buttons in the places of its
// template), its own initialisation (start page, sizes), the change of page with the pages'
// answers, the apply and cancel flows, and CPropertyPage's answers to the sheet's notifications.
#include <QTabBar>

#include "framework/windows/private/controls.h"
#include "framework/windows/private/keyboard.h"
#include "framework/windows/private/modal.h"
#include "framework/windows/private/resources.h"
#include "framework/windows/private/sheet.h"
#include "framework/windows/private/uithread.h"
#include "framework/windows/private/window.h"

// ---- The platform sheet's template, in dialog units -------------------------------------------
namespace {

// Runs a tabbed dialog whose pages get their windows only when first shown. DoModal builds a
// template in memory, creates the window and sends WM_INITDIALOG, which sizes the sheet to its
// largest page and opens the start page. After that, button commands and PSM_ messages end up in
// SheetDefProc, which asks the pages for consent through WM_NOTIFY; CPropertyPage::OnNotify turns
// those notifications into virtual calls and their answers into reply codes. The page list and
// active index in SheetState are shared by all these steps, and the public methods that touch them
// do so on the user-interface thread.
const int kSheetCx = 222, kSheetCy = 138;
const int kTabX = 4, kTabY = 4, kTabCx = 214, kTabCy = 112;
// The step is a button's width plus a gap of 4. The rightmost button ends at 168 + 50 = 218, level
// with the tab control's right edge at 4 + 214.
const int kButtonY = 120, kButtonCx = 50, kButtonCy = 14, kButtonStep = 54;
const int kButtonRight = 168;  // x of the rightmost button (Help)
const int kInset = 2;          // pixels between the tab control's frame and a page

rc::Control Button(int id, const char* text, int x, DWORD style) {
  rc::Control c;
  c.class_name = "BUTTON";
  c.text = text;
  c.id = id;
  c.x = x;
  c.y = kButtonY;
  c.cx = kButtonCx;
  c.cy = kButtonCy;
  c.style = WS_CHILD | WS_TABSTOP | style;
  return c;
}

}  // namespace

// What a sheet keeps between calls, whether or not its window exists. The pages are borrowed: the
// sheet never deletes them, so they must outlive its use of them.
struct CPropertySheet::SheetState {
  std::vector<CPropertyPage*> pages;
  // Index into pages, or -1 while no page has been shown. It has to be kept in step when pages are
  // removed.
  int active = -1;
  std::string caption;
  CWnd* parent = nullptr;
  rc::Dialog tmpl;
};

namespace fw {
namespace {

auto& StateOf(CPropertySheet* s) {
  return CWndAccess::SheetOf(s);
}

// Looks at direct children only, so a control inside a page is not found even if its id matches a
// sheet button's.
HWND Child(HWND h, int id) {
  for (HWND c : h->children)
    if (c->id == id) return c;
  return nullptr;
}

// A title set in the page's header wins over the caption of its dialog template; with neither, the
// tab is blank.
QString PageLabel(CPropertyPage* p) {
  if ((p->m_psp.dwFlags & PSP_USETITLE) && p->m_psp.pszTitle != nullptr)
    return FromAnsi(p->m_psp.pszTitle);
  const rc::Dialog* t = FindDialogTemplate(static_cast<int>(CWndAccess::TemplateId(p)));
  return t != nullptr ? FromAnsi(t->caption.c_str()) : QString();
}

// The area for a page, in the sheet's client pixels. A tab control at (8, 8) of 320 by 200 with a
// header 20 high gives (10, 30) and 316 by 176.
QRect DisplayRect(HWND sheet) {
  HWND tab = Child(sheet, AFX_IDC_TAB_CONTROL);
  if (!IsLive(tab)) return QRect(QPoint(0, 0), sheet->widget->size());
  QRect r = tab->widget->geometry();
  int hdr = TabHeaderHeight(tab);
  return QRect(r.left() + kInset, r.top() + hdr + kInset, r.width() - 2 * kInset,
               r.height() - hdr - 2 * kInset);
}

// Sends a page notification; an exception out of the page's handler counts as a refusal.
LRESULT NotifyPage(CPropertyPage* page, UINT code, LPARAM lParam = 0) {
  // A page whose window was never created has nothing to check or save, so its answer is 0, which
  // the callers read as consent.
  if (!IsLive(page->m_hWnd)) return 0;
  PSHNOTIFY nm{};
  nm.hdr.hwndFrom = IsLive(page->m_hWnd->parent) ? page->m_hWnd->parent : nullptr;
  nm.hdr.idFrom = 0;
  nm.hdr.code = code;
  nm.lParam = lParam;
  bool threw = false;
  LRESULT r = Send(page, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&nm), &threw);
  if (threw) {
    switch (code) {
      case PSN_KILLACTIVE:
        return TRUE;
      case PSN_APPLY:
        return PSNRET_INVALID_NOCHANGEPAGE;
      // For the other codes 0 is returned, so a throwing PSN_SETACTIVE or PSN_QUERYCANCEL handler
      // does not stop the switch or the cancel.
      default:
        return 0;
    }
  }
  return r;
}

// Makes the page's window on first use and leaves an existing one alone, so a page keeps its
// controls' contents while the user moves between tabs. The index must already be in range.
bool CreatePage(CPropertySheet* sheet, int index) {
  auto& st = StateOf(sheet);
  CPropertyPage* page = st.pages[static_cast<size_t>(index)];
  if (IsLive(page->m_hWnd)) return true;
  const rc::Dialog* t = FindDialogTemplate(static_cast<int>(CWndAccess::TemplateId(page)));
  if (t == nullptr) return false;
  HWND sh = sheet->m_hWnd;
  CWndState& ps = CWndAccess::State(page);
  ps.modalEnded = false;
  HWND ph = CreateDialogWindow(page, *t, sh, Kind::Page);
  // The sheet makes every page a child control window, whatever its template says.
  ph->style = (ph->style & ~static_cast<DWORD>(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_BORDER |
                                               WS_THICKFRAME | WS_DISABLED | DS_MODALFRAME)) |
              WS_CHILD | DS_CONTROL;
  ph->exStyle |= WS_EX_CONTROLPARENT;
  ph->widget->setEnabled(true);
  ph->widget->hide();
  ph->widget->setGeometry(DisplayRect(sh));
  Send(page, WM_INITDIALOG, 0, 0);
  // The page's WM_INITDIALOG handler may have destroyed the window, so success is judged
  // afterwards and not by the handler's result.
  return IsLive(page->m_hWnd);
}

// Only changes what is visible; the notifications are the caller's business. The page at index
// must have a live window, since the focus search reads its children.
void ShowPage(CPropertySheet* sheet, int index, bool focusPage) {
  auto& st = StateOf(sheet);
  HWND sh = sheet->m_hWnd;
  for (size_t i = 0; i < st.pages.size(); ++i) {
    HWND ph = st.pages[i]->m_hWnd;
    if (!IsLive(ph)) continue;
    if (static_cast<int>(i) == index) {
      ph->widget->setGeometry(DisplayRect(sh));
      ph->widget->show();
      ph->widget->raise();
    } else {
      ph->widget->hide();
    }
  }
  st.active = index;
  HWND tab = Child(sh, AFX_IDC_TAB_CONTROL);
  if (QTabBar* bar = TabBarOf(tab)) {
    // Setting the index would otherwise emit the tab bar's change signal, as if the user had
    // picked the tab, in the middle of a switch already under way.
    bar->blockSignals(true);
    bar->setCurrentIndex(index);
    bar->blockSignals(false);
  }
  // Help follows the page now shown, so the button can be enabled on one page and disabled on the
  // next.
  if (HWND help = Child(sh, IDHELP))
    help->widget->setEnabled((st.pages[static_cast<size_t>(index)]->m_psp.dwFlags & PSP_HASHELP) !=
                             0);
  if (focusPage) {
    HWND page = st.pages[static_cast<size_t>(index)]->m_hWnd;
    HWND first = nullptr;
    // isHidden tells whether the control itself was hidden; isVisible would also be false when the
    // sheet is not on the screen yet.
    for (HWND c : page->children)
      if ((c->style & WS_TABSTOP) && c->widget->isEnabled() && !c->widget->isHidden()) {
        first = c;
        break;
      }
    if (first != nullptr)
      FocusControl(first, true);
    else if (IsLive(tab))
      FocusControl(tab, false);
  }
}

// Serves OK (close is true) and Apply. The active page must first agree to lose activation, which
// by default validates its data. Pages then apply in order, and a refusal stops the loop without
// undoing earlier ones: if page 1 of three refuses, page 0 has already applied and page 2 is not
// asked.
bool Apply(CPropertySheet* sheet, bool close) {
  auto& st = StateOf(sheet);
  if (st.active >= 0 && NotifyPage(st.pages[static_cast<size_t>(st.active)], PSN_KILLACTIVE) != 0)
    return false;
  for (size_t i = 0; i < st.pages.size(); ++i) {
    CPropertyPage* page = st.pages[i];
    if (!IsLive(page->m_hWnd)) continue;
    LRESULT r = NotifyPage(page, PSN_APPLY, close ? TRUE : FALSE);
    if (r == PSNRET_INVALID_NOCHANGEPAGE) return false;
    // This refusal also brings the refusing page to the front, so that the user sees what to
    // correct; PSNRET_INVALID_NOCHANGEPAGE leaves the current page in place.
    if (r == PSNRET_INVALID) {
      if (static_cast<int>(i) != st.active && NotifyPage(page, PSN_SETACTIVE) != -1)
        ShowPage(sheet, static_cast<int>(i), true);
      return false;
    }
    // A page's handler can destroy the sheet, and the code below still needs its window.
    if (!IsLive(sheet->m_hWnd)) return false;
  }
  if (close) {
    EndModal(sheet, IDOK);
  } else if (HWND apply = Child(sheet->m_hWnd, ID_APPLY_NOW)) {
    // Everything is applied: nothing is left for the button until a page changes again.
    if (HWND f = FocusedControl(sheet->m_hWnd); f == apply)
      FocusControl(Child(sheet->m_hWnd, IDOK), false);
    // The focus has been moved to OK by now, because Qt takes the focus away from a widget that is
    // disabled.
    apply->widget->setEnabled(false);
  }
  return true;
}

// Only the active page can veto the cancel, but each page with a window is told to reset.
// PSN_RESET has no say in the outcome: its answer is ignored.
void Cancel(CPropertySheet* sheet) {
  auto& st = StateOf(sheet);
  if (st.active >= 0 && NotifyPage(st.pages[static_cast<size_t>(st.active)], PSN_QUERYCANCEL) != 0)
    return;
  for (CPropertyPage* page : st.pages)
    if (IsLive(page->m_hWnd)) NotifyPage(page, PSN_RESET);
  EndModal(sheet, IDCANCEL);
}

void Help(CPropertySheet* sheet) {
  auto& st = StateOf(sheet);
  if (st.active >= 0) NotifyPage(st.pages[static_cast<size_t>(st.active)], PSN_HELP);
}

// The platform sheet's own initialisation: the tab control and the window grow to hold the
// largest page, the buttons move by the same amount, and the start page is created.
BOOL PlatformInit(CPropertySheet* sheet) {
  // Sizes come from the templates, not from windows, so pages that have not been opened yet count
  // too.
  auto& st = StateOf(sheet);
  HWND sh = sheet->m_hWnd;
  int maxW = 0, maxH = 0;
  for (CPropertyPage* p : st.pages) {
    const rc::Dialog* t = FindDialogTemplate(static_cast<int>(CWndAccess::TemplateId(p)));
    if (t == nullptr) continue;
    int bx, by;
    BaseUnits(DialogFont(t->font_face, t->font_size), &bx, &by);
    // A horizontal dialog unit is a quarter of the font's base width and a vertical one an eighth
    // of its height: 200 units at a base width of 6 make 300 pixels. Each page is measured in its
    // own font.
    maxW = std::max(maxW, MulDiv(t->cx, bx, 4));
    maxH = std::max(maxH, MulDiv(t->cy, by, 8));
  }
  HWND tab = Child(sh, AFX_IDC_TAB_CONTROL);
  if (IsLive(tab)) {
    QRect tr = tab->widget->geometry();
    int hdr = TabHeaderHeight(tab);
    // The control grows but never shrinks. For a page 400 pixels wide and a tab control of 321, dx
    // is 400 + 4 - 321 = 83; for a page of 300 it is 0.
    int dx = std::max(0, maxW + 2 * kInset - tr.width());
    int dy = std::max(0, maxH + hdr + 2 * kInset - tr.height());
    tab->widget->resize(tr.width() + dx, tr.height() + dy);
    for (int id : {IDOK, IDCANCEL, ID_APPLY_NOW, IDHELP})
      if (HWND b = Child(sh, id)) b->widget->move(b->widget->pos() + QPoint(dx, dy));
    sh->widget->resize(sh->widget->width() + dx, sh->widget->height() + dy);
  }
  // SetActivePage stores an index unchecked while there is no window, so the range is checked
  // here. A stored -1 comes back negative and falls back to page 0.
  int start = static_cast<int>(sheet->m_psh.nStartPage);
  if (start < 0 || start >= static_cast<int>(st.pages.size())) start = 0;
  if (!st.pages.empty() && CreatePage(sheet, start)) {
    // The start page is shown whatever it answers: there is no other page to fall back on.
    NotifyPage(st.pages[static_cast<size_t>(start)], PSN_SETACTIVE);
    // The PSN_SETACTIVE handler may have destroyed the page.
    if (IsLive(st.pages[static_cast<size_t>(start)]->m_hWnd)) ShowPage(sheet, start, false);
  }
  return TRUE;
}

}  // namespace

bool IsSheet(HWND h) {
  return IsLive(h) && h->kind == Kind::Sheet;
}

// Null for a window that is not a sheet, for a sheet with no active page, and for an active page
// whose window is gone.
HWND SheetActivePage(HWND sheet) {
  if (!IsSheet(sheet)) return nullptr;
  auto& st = StateOf(static_cast<CPropertySheet*>(sheet->wnd));
  if (st.active < 0 || st.active >= static_cast<int>(st.pages.size())) return nullptr;
  HWND p = st.pages[static_cast<size_t>(st.active)]->m_hWnd;
  return IsLive(p) ? p : nullptr;
}

// Changes page with the consent of both sides: the old page may refuse to leave and the new one
// may refuse to open, and either way the old index stays active. Choosing the page already active
// succeeds without any notification.
bool SheetSwitch(CPropertySheet* sheet, int index) {
  auto& st = StateOf(sheet);
  if (!IsLive(sheet->m_hWnd) || index < 0 || index >= static_cast<int>(st.pages.size()))
    return false;
  if (index == st.active) return true;
  int old = st.active;
  HWND sh = sheet->m_hWnd;
  // Read before the notifications, whose handlers may move the focus. A user stepping through the
  // tabs by keyboard keeps the focus on the tabs instead of being thrown into the page.
  HWND focus = FocusedControl(sh);
  bool focusOnTab = focus != nullptr && focus->kind == Kind::Tab;
  if (old >= 0 && NotifyPage(st.pages[static_cast<size_t>(old)], PSN_KILLACTIVE) != 0) return false;
  if (!CreatePage(sheet, index) ||
      NotifyPage(st.pages[static_cast<size_t>(index)], PSN_SETACTIVE) == -1) {
    // The old page has already been told that it is losing activation, so it is activated again to
    // match; its answer no longer matters.
    if (old >= 0) NotifyPage(st.pages[static_cast<size_t>(old)], PSN_SETACTIVE);
    return false;
  }
  ShowPage(sheet, index, !focusOnTab);
  return true;
}

// The sheet's default handling, reached through CPropertySheet::DefWindowProc after the class's
// own handlers have had their turn. Messages it does not know go on to the ordinary dialog
// procedure.
LRESULT SheetDefProc(CPropertySheet* sheet, UINT msg, WPARAM wp, LPARAM lp) {
  HWND h = sheet->m_hWnd;
  if (!IsLive(h)) return 0;
  switch (msg) {
    case WM_INITDIALOG:
      return PlatformInit(sheet);
    case WM_COMMAND:
      switch (LOWORD(wp)) {
        case IDOK:
          Apply(sheet, true);
          return 0;
        case IDCANCEL:
          Cancel(sheet);
          return 0;
        case ID_APPLY_NOW:
          Apply(sheet, false);
          return 0;
        case IDHELP:
          Help(sheet);
          return 0;
        default:
          return 0;
      }
    case PSM_GETTABCONTROL:
      return reinterpret_cast<LRESULT>(Child(h, AFX_IDC_TAB_CONTROL));
    case PSM_GETCURRENTPAGEHWND:
      return reinterpret_cast<LRESULT>(SheetActivePage(h));
    case PSM_SETCURSEL:
      return SheetSwitch(sheet, static_cast<int>(wp)) ? TRUE : FALSE;
    case PSM_APPLY:
      return Apply(sheet, false) ? TRUE : FALSE;
    case PSM_CHANGED:
      if (HWND apply = Child(h, ID_APPLY_NOW)) apply->widget->setEnabled(true);
      return 0;
    case PSM_UNCHANGED:
      // The Apply button is left as it is: the sheet does not record which pages have changes, so
      // it cannot tell whether another page still needs applying.
      return 0;
    case PSM_CANCELTOCLOSE:
      // Used once a change can no longer be undone: OK now merely closes, and Cancel would promise
      // too much.
      if (HWND ok = Child(h, IDOK)) SetControlText(ok, QStringLiteral("Close"));
      if (HWND cancel = Child(h, IDCANCEL)) cancel->widget->setEnabled(false);
      return 0;
    case PSM_PRESSBUTTON: {
      int id = 0;
      switch (wp) {
        case PSBTN_OK:
          id = IDOK;
          break;
        case PSBTN_CANCEL:
          id = IDCANCEL;
          break;
        case PSBTN_APPLYNOW:
          id = ID_APPLY_NOW;
          break;
        case PSBTN_HELP:
          id = IDHELP;
          break;
        default:
          return FALSE;
      }
      // Sent as a command rather than calling Apply or Cancel directly, so that a derived sheet's
      // command handlers see it just like a click.
      Send(sheet, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(Child(h, id)));
      return TRUE;
    }
    default:
      return DialogDefProc(h, msg, wp, lp);
  }
}

}  // namespace fw

// ---- CPropertyPage ------------------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CPropertyPage, CDialog)

BEGIN_MESSAGE_MAP(CPropertyPage, CDialog)
END_MESSAGE_MAP()

CPropertyPage::CPropertyPage() : CPropertyPage(0, 0) {}

// With a caption id of 0, or one without a string, PSP_USETITLE stays clear and the tab takes its
// label from the dialog template.
CPropertyPage::CPropertyPage(UINT nIDTemplate, UINT nIDCaption) : CDialog(nIDTemplate) {
  m_psp = PROPSHEETPAGE{};
  m_psp.dwSize = sizeof(m_psp);
  m_psp.pszTemplate = MAKEINTRESOURCE(nIDTemplate);
  if (AfxHelpEnabled()) m_psp.dwFlags |= PSP_HASHELP;
  if (nIDCaption != 0) {
    if (const std::string* s = fw::FindStringResource(nIDCaption)) {
      // This points into the string resource and is not a copy, so that string must stay in place
      // as long as the page uses it.
      m_psp.pszTitle = s->c_str();
      m_psp.dwFlags |= PSP_USETITLE;
    }
  }
}

CPropertyPage::~CPropertyPage() = default;

CPropertySheet* CPropertyPage::GetSheet() const {
  // Null when the parent is not a property sheet, which lets the callers below do nothing for a
  // page used on its own.
  return dynamic_cast<CPropertySheet*>(GetParent());
}

void CPropertyPage::SetModified(BOOL bChanged) {
  if (CPropertySheet* sheet = GetSheet())
    sheet->SendMessage(bChanged ? PSM_CHANGED : PSM_UNCHANGED, reinterpret_cast<WPARAM>(m_hWnd), 0);
}

void CPropertyPage::CancelToClose() {
  if (CPropertySheet* sheet = GetSheet()) sheet->SendMessage(PSM_CANCELTOCLOSE, 0, 0);
}

BOOL CPropertyPage::OnInitDialog() {
  return CDialog::OnInitDialog();
}

BOOL CPropertyPage::OnSetActive() {
  return TRUE;
}

BOOL CPropertyPage::OnKillActive() {
  // A failed validation returns FALSE and so keeps the user on this page, for a change of tab as
  // well as for OK and Apply.
  return UpdateData(TRUE);
}

BOOL CPropertyPage::OnApply() {
  // The result of OnOK is not looked at; a page that wants to refuse must override OnApply and
  // return FALSE.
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

// The handlers all answer TRUE for "go ahead", but the codes sent back differ: PSN_SETACTIVE
// refuses with -1, while PSN_KILLACTIVE and PSN_QUERYCANCEL refuse with TRUE. Keep each mapping in
// line with the test made by the sheet.
BOOL CPropertyPage::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
  auto* nm = reinterpret_cast<NMHDR*>(lParam);
  if (nm == nullptr) return CDialog::OnNotify(wParam, lParam, pResult);
  switch (nm->code) {
    case PSN_SETACTIVE:
      *pResult = OnSetActive() ? 0 : -1;
      return TRUE;
    case PSN_KILLACTIVE:
      *pResult = OnKillActive() ? FALSE : TRUE;
      return TRUE;
    case PSN_APPLY:
      *pResult = OnApply() ? PSNRET_NOERROR : PSNRET_INVALID_NOCHANGEPAGE;
      return TRUE;
    case PSN_RESET:
      OnReset();
      *pResult = 0;
      return TRUE;
    case PSN_QUERYCANCEL:
      *pResult = OnQueryCancel() ? FALSE : TRUE;
      return TRUE;
    case PSN_HELP:
      // Help becomes a command to the page itself, so it goes through the page's normal command
      // handling.
      SendMessage(WM_COMMAND, ID_HELP, 0);
      *pResult = 0;
      return TRUE;
    default:
      return CDialog::OnNotify(wParam, lParam, pResult);
  }
}

// ---- CPropertySheet -----------------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CPropertySheet, CWnd)

BEGIN_MESSAGE_MAP(CPropertySheet, CWnd)
END_MESSAGE_MAP()

void CPropertySheet::CommonConstruct(CWnd* pParentWnd, UINT iSelectPage) {
  // Owned by the sheet and deleted in its destructor. Every constructor must come through here
  // before touching m_pSheet.
  m_pSheet = new SheetState;
  m_pSheet->parent = pParentWnd;
  m_psh = PROPSHEETHEADER{};
  m_psh.dwSize = sizeof(m_psh);
  m_psh.dwFlags = PSH_PROPSHEETPAGE;
  if (AfxHelpEnabled()) m_psh.dwFlags |= PSH_HASHELP;
  m_psh.nStartPage = iSelectPage;
  m_bStacked = TRUE;
}

CPropertySheet::CPropertySheet() {
  CommonConstruct(nullptr, 0);
}

CPropertySheet::CPropertySheet(UINT nIDCaption, CWnd* pParentWnd, UINT iSelectPage) {
  CommonConstruct(pParentWnd, iSelectPage);
  if (const std::string* s = fw::FindStringResource(nIDCaption)) m_pSheet->caption = *s;
}

CPropertySheet::CPropertySheet(LPCSTR pszCaption, CWnd* pParentWnd, UINT iSelectPage) {
  CommonConstruct(pParentWnd, iSelectPage);
  if (pszCaption != nullptr) m_pSheet->caption = pszCaption;
}

CPropertySheet::~CPropertySheet() {
  // The window goes first, because messages handled while it is being destroyed may still reach
  // the state deleted below.
  fw::OnUi([&] {
    if (fw::IsLive(m_hWnd)) fw::DestroyTree(m_hWnd);
  });
  delete m_pSheet;
}

// Stores the pointer without taking ownership. On an open sheet the tab appears at once, but the
// page's window waits until the page is chosen.
void CPropertySheet::AddPage(CPropertyPage* pPage) {
  fw::OnUi([&] {
    m_pSheet->pages.push_back(pPage);
    if (fw::IsLive(m_hWnd))
      if (QTabBar* bar = fw::TabBarOf(fw::Child(m_hWnd, AFX_IDC_TAB_CONTROL)))
        bar->addTab(fw::PageLabel(pPage));
  });
}

// The page is not asked and not told to apply or reset: its window is simply destroyed. An index
// out of range is ignored.
void CPropertySheet::RemovePage(int nPage) {
  fw::OnUi([&] {
    auto& pages = m_pSheet->pages;
    if (nPage < 0 || nPage >= static_cast<int>(pages.size())) return;
    CPropertyPage* page = pages[static_cast<size_t>(nPage)];
    if (fw::IsLive(page->m_hWnd)) page->DestroyWindow();
    pages.erase(pages.begin() + nPage);
    if (fw::IsLive(m_hWnd))
      if (QTabBar* bar = fw::TabBarOf(fw::Child(m_hWnd, AFX_IDC_TAB_CONTROL)))
        bar->removeTab(nPage);
    if (m_pSheet->active == nPage) {
      // Cleared before the switch so that SheetSwitch neither notifies the removed page nor, when
      // page 0 was the one removed, takes the new page 0 for the one already active.
      m_pSheet->active = -1;
      if (!pages.empty() && fw::IsLive(m_hWnd)) fw::SheetSwitch(this, 0);
    } else if (m_pSheet->active > nPage) {
      // The later pages moved down by one: with page 2 active, removing page 0 makes the same page
      // number 1.
      --m_pSheet->active;
    }
  });
}

int CPropertySheet::GetPageCount() const {
  return fw::OnUi([&] { return static_cast<int>(m_pSheet->pages.size()); });
}

CPropertyPage* CPropertySheet::GetPage(int nPage) const {
  return fw::OnUi([&]() -> CPropertyPage* {
    if (nPage < 0 || nPage >= static_cast<int>(m_pSheet->pages.size())) return nullptr;
    return m_pSheet->pages[static_cast<size_t>(nPage)];
  });
}

// While no page is active this gives the start page, so the index can lie outside the list;
// GetPage then answers null.
int CPropertySheet::GetActiveIndex() const {
  return fw::OnUi([&] {
    return fw::IsLive(m_hWnd) && m_pSheet->active >= 0 ? m_pSheet->active
                                                       : static_cast<int>(m_psh.nStartPage);
  });
}

CPropertyPage* CPropertySheet::GetActivePage() const {
  return GetPage(GetActiveIndex());
}

int CPropertySheet::GetPageIndex(CPropertyPage* pPage) const {
  return fw::OnUi([&] {
    for (size_t i = 0; i < m_pSheet->pages.size(); ++i)
      if (m_pSheet->pages[i] == pPage) return static_cast<int>(i);
    return -1;
  });
}

BOOL CPropertySheet::SetActivePage(int nPage) {
  return fw::OnUi([&]() -> BOOL {
    if (!fw::IsLive(m_hWnd)) {
      // Without a window this only chooses the page to open first, and reports success whatever
      // the index.
      m_psh.nStartPage = static_cast<UINT>(nPage);
      return TRUE;
    }
    return fw::SheetSwitch(this, nPage) ? TRUE : FALSE;
  });
}

BOOL CPropertySheet::SetActivePage(CPropertyPage* pPage) {
  int i = GetPageIndex(pPage);
  return i >= 0 ? SetActivePage(i) : FALSE;
}

CWnd* CPropertySheet::GetTabControl() const {
  return fw::OnUi([&]() -> CWnd* {
    if (!fw::IsLive(m_hWnd)) return nullptr;
    HWND t = fw::Child(m_hWnd, AFX_IDC_TAB_CONTROL);
    return t != nullptr ? t->wnd : nullptr;
  });
}

void CPropertySheet::SetTitle(LPCSTR lpszText, UINT nStyle) {
  fw::OnUi([&] {
    std::string text = lpszText != nullptr ? lpszText : "";
    // The prefix becomes part of the stored caption, so it is still there the next time the sheet
    // is opened.
    if (nStyle & PSH_PROPTITLE) text = "Properties for " + text;
    m_pSheet->caption = text;
    if (fw::IsLive(m_hWnd)) m_hWnd->widget->setWindowTitle(fw::FromAnsi(text.c_str()));
  });
}

BOOL CPropertySheet::PressButton(int nButton) {
  return static_cast<BOOL>(SendMessage(PSM_PRESSBUTTON, static_cast<WPARAM>(nButton), 0));
}

void CPropertySheet::EndDialog(int nEndID) {
  // Ends the sheet directly: no page is asked, applied or reset, unlike the OK and Cancel buttons.
  fw::EndModal(this, nEndID);
}

INT_PTR CPropertySheet::DoModal() {
  return fw::OnUi([&]() -> INT_PTR {
    // A sheet that is already open cannot be run again; -1 is also the result when nothing sets
    // another one.
    if (fw::IsLive(m_hWnd)) return -1;
    SheetState& st = *m_pSheet;
    CWndState& ws = CWndAccess::State(this);
    ws.modalEnded = false;
    ws.modalResult = -1;
    st.active = -1;

    // The platform's sheet template: the tab control, then OK, Cancel, Apply and Help, right
    // aligned; a button the header does not ask for is hidden and the others close up.
    rc::Dialog& t = st.tmpl;
    t = rc::Dialog{};
    t.cx = kSheetCx;
    t.cy = kSheetCy;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_3DLOOK;
    t.ex_style = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
    // A caption in the public header takes precedence over the one given to the constructor or
    // SetTitle.
    t.caption = m_psh.pszCaption != nullptr ? m_psh.pszCaption : st.caption;
    if (m_psh.dwFlags & PSH_PROPTITLE) t.caption = "Properties for " + t.caption;
    t.font_size = 8;
    t.font_face = "MS Sans Serif";
    rc::Control tab;
    tab.class_name = "SYSTABCONTROL32";
    tab.id = AFX_IDC_TAB_CONTROL;
    tab.x = kTabX;
    tab.y = kTabY;
    tab.cx = kTabCx;
    tab.cy = kTabCy;
    tab.style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_GROUP | (m_bStacked ? TCS_MULTILINE : 0);
    t.controls.push_back(tab);
    const bool help = (m_psh.dwFlags & PSH_HASHELP) != 0;
    const bool apply = !(m_psh.dwFlags & PSH_NOAPPLYNOW);
    // Places are handed out from the right. With Help and Apply: Help 168, Apply 114, Cancel 60,
    // OK 6. Without Help: Apply 168, Cancel 114, OK 60. With neither, Cancel is at 168 and OK at
    // 114.
    int x = kButtonRight;
    int xHelp = x;
    if (help) x -= kButtonStep;
    int xApply = x;
    if (apply) x -= kButtonStep;
    int xCancel = x;
    int xOk = x - kButtonStep;
    t.controls.push_back(Button(IDOK, "OK", xOk, WS_VISIBLE | WS_GROUP | BS_DEFPUSHBUTTON));
    t.controls.push_back(Button(IDCANCEL, "Cancel", xCancel, WS_VISIBLE));
    // Unwanted buttons are still created, just not visible, so lookups by id find them. Apply
    // starts disabled until a page reports a change through PSM_CHANGED.
    t.controls.push_back(
        Button(ID_APPLY_NOW, "&Apply", xApply, WS_DISABLED | (apply ? WS_VISIBLE : 0)));
    t.controls.push_back(Button(IDHELP, "Help", xHelp, help ? WS_VISIBLE : 0));

    // The header's owner comes first, then the constructor's parent, then the window a message box
    // would use.
    HWND owner = m_psh.hwndParent;
    if (owner == nullptr && st.parent != nullptr) owner = st.parent->m_hWnd;
    if (owner == nullptr) owner = fw::MessageBoxOwner();
    HWND h = fw::CreateDialogWindow(this, t, owner, Kind::Sheet);
    h->className = "SHEET";
    // The tabs must exist before WM_INITDIALOG, which selects the start page's tab and measures
    // the header's height.
    if (QTabBar* bar = fw::TabBarOf(fw::Child(h, AFX_IDC_TAB_CONTROL)))
      for (CPropertyPage* p : st.pages) bar->addTab(fw::PageLabel(p));

    ws.focusFirst = fw::Send(this, WM_INITDIALOG, 0, 0) != 0;
    // A handler may already have closed the sheet during initialisation.
    if (fw::IsLive(h)) fw::RunModal(h);
    fw::EndModalWindow(this);
    st.active = -1;
    return ws.modalResult;
  });
}

// Flattens the tab control before the default handling runs, since that can only enlarge it. The
// sheet thus ends up fitted to its pages instead of keeping the template's height when they are
// small. Wizards skip this.
BOOL CPropertySheet::OnInitDialog() {
  if (!(m_psh.dwFlags & PSH_WIZARD)) {
    CWnd* tab = GetTabControl();
    if (tab != nullptr) {
      RECT rt;
      tab->GetWindowRect(&rt);
      ScreenToClient(&rt);
      // Asks for the height of 32 vertical dialog units in pixels: 64 with a base height of 16.
      RECT r32 = {0, 0, 0, 32};
      MapDialogRect(&r32);
      if (r32.bottom < rt.bottom) {
        // The surplus height. At that base the template's 112 units are 224 pixels, so d is 160,
        // and the buttons and the window's lower edge move up by as much.
        const int d = (rt.bottom - rt.top) - r32.bottom;
        const UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
        tab->SetWindowPos(nullptr, 0, 0, rt.right - rt.left, r32.bottom, flags | SWP_NOMOVE);
        for (int id : {IDOK, IDCANCEL, ID_APPLY_NOW, IDHELP}) {
          if (CWnd* b = GetDlgItem(id)) {
            RECT rb;
            b->GetWindowRect(&rb);
            ScreenToClient(&rb);
            b->SetWindowPos(nullptr, rb.left, rb.top - d, 0, 0, flags | SWP_NOSIZE);
          }
        }
        RECT rw;
        GetWindowRect(&rw);
        SetWindowPos(nullptr, 0, 0, rw.right - rw.left, rw.bottom - rw.top - d, flags | SWP_NOMOVE);
      }
    }
  }
  // This reaches PlatformInit, so it has to come after the shrinking above and before the centring
  // below, which needs the final size.
  BOOL result = static_cast<BOOL>(Default());
  if (!m_bStacked)
    if (CWnd* tab = GetTabControl()) tab->ModifyStyle(TCS_MULTILINE, 0);
  if (!(GetStyle() & WS_CHILD)) CenterWindow();
  return result;
}

BOOL CPropertySheet::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
  // The message is routed to the virtual OnInitDialog, so derived sheets can override it; its
  // result becomes the reply that DoModal stores in focusFirst.
  if (message == WM_INITDIALOG) {
    *pResult = OnInitDialog();
    return TRUE;
  }
  return CWnd::OnWndMsg(message, wParam, lParam, pResult);
}

LRESULT CPropertySheet::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  return fw::SheetDefProc(this, message, wParam, lParam);
}

BOOL CPropertySheet::OnCommand(WPARAM wParam, LPARAM lParam) {
  return CWnd::OnCommand(wParam, lParam);
}
