// CDialog: dialog windows from templates with their controls, their modal loop, and the default
// processing of dialog messages.
#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QPointer>

#include "framework/windows/private/controls.h"
#include "framework/windows/private/hooks.h"
#include "framework/windows/private/keyboard.h"
#include "framework/windows/private/modal.h"
#include "framework/windows/private/resources.h"
#include "framework/windows/private/uithread.h"
#include "framework/windows/private/window.h"

namespace fw {
namespace {

// The Qt window of a dialog or page. It decides nothing itself: paint and close events become
// messages to the window's CWnd object, once the widget is tied to a live handle.
class DialogWidget : public QWidget {
 public:
  DialogWidget(QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags) {
    setAutoFillBackground(true);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    // The background is filled by Qt; WM_PAINT lets the window's map see the paint.
    if (HWND h = FromWidget(this); h != nullptr && h->widget == this) Send(h->wnd, WM_PAINT, 0, 0);
  }
  void closeEvent(QCloseEvent* e) override {
    // Accepting the event would let Qt hide the window at once. The request goes through
    // WM_SYSCOMMAND and WM_CLOSE to the IDCANCEL command instead, and the dialog may refuse it.
    e->ignore();
    if (HWND h = FromWidget(this); h != nullptr && h->widget == this)
      Send(h->wnd, WM_SYSCOMMAND, SC_CLOSE, 0);
  }
};

}  // namespace

namespace {

// Creates the controls of a template as children of h, each with a CWnd object that h's object
// owns (reused once its window is gone).
void CreateControls(HWND h, const rc::Dialog& t) {
  CWndState& st = CWndAccess::State(h->wnd);
  for (const rc::Control& c : t.controls) {
    // Template units are quarters of baseX across and eighths of baseY down: with base units 6 and
    // 13, a width of 50 gives 50 * 6 / 4 = 75 pixels and a height of 8 gives 13.
    QRect px(MulDiv(c.x, h->baseX, 4), MulDiv(c.y, h->baseY, 8), MulDiv(c.cx, h->baseX, 4),
             MulDiv(c.cy, h->baseY, 8));
    CWnd* wnd = nullptr;
    // An object without a window counts as free, so CreateControl has to attach each one before
    // the next turn, or the same object would be picked twice.
    for (auto& owned : st.ownedChildren) {
      if (owned->m_hWnd == nullptr) {
        wnd = owned.get();
        break;
      }
    }
    if (wnd == nullptr) {
      st.ownedChildren.push_back(std::make_unique<CWnd>());
      wnd = st.ownedChildren.back().get();
    }
    CreateControl(h, c, px, wnd);
  }
}

}  // namespace

// Builds the window and its controls but shows nothing; the callers do that after WM_INITDIALOG.
// The font and base units must be set before any size is computed and before CreateControls, which
// reads them from h.
HWND CreateDialogWindow(CWnd* wnd, const rc::Dialog& t, HWND owner, Kind kind) {
  InitQt();  // for programs and tests that made their own Qt application
  InstallKeyFilter();
  QWidget* ownerWidget = IsLive(owner) ? owner->widget.data() : nullptr;
  QWidget* w;
  if (kind == Kind::Page) {
    w = new DialogWidget(ownerWidget, Qt::WindowFlags());
  } else {
    Qt::WindowFlags flags =
        Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint;
    w = new DialogWidget(ownerWidget != nullptr ? ownerWidget->window() : nullptr, flags);
    w->setWindowTitle(FromAnsi(t.caption.c_str()));
  }
  DWORD style = t.style;
  HWND h = NewWindow(wnd, kind, w, owner, 0, style, t.ex_style);
  h->className = "DIALOG";
  h->defProc = &DialogDefProc;
  h->font = DialogFont(t.font_face, t.font_size);
  BaseUnits(h->font, &h->baseX, &h->baseY);
  // Keeps the template's address, not a copy, so t must live as long as the window uses it.
  h->tmpl = &t;
  // IDOK stands unless the template has a BS_DEFPUSHBUTTON; the first one found wins.
  h->defId = IDOK;
  for (const rc::Control& c : t.controls)
    if (c.class_name == "BUTTON" && (c.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON) {
      h->defId = c.id;
      break;
    }
  w->setFont(h->font);
  QSize client(MulDiv(t.cx, h->baseX, 4), MulDiv(t.cy, h->baseY, 8));
  if (kind == Kind::Page) {
    w->setGeometry(QRect(QPoint(0, 0), client));
  } else {
    w->resize(client);
    // The template's position counts from the owner's top left corner on the screen, or from the
    // screen's origin without a live owner.
    QPoint origin = ownerWidget != nullptr ? ownerWidget->mapToGlobal(QPoint(0, 0)) : QPoint(0, 0);
    w->move(origin + QPoint(MulDiv(t.x, h->baseX, 4), MulDiv(t.y, h->baseY, 8)));
  }
  if (style & WS_DISABLED) w->setEnabled(false);
  CreateControls(h, t);
  return h;
}

void FocusFirst(HWND h) {
  if (HWND first = NextTabItem(h, nullptr, false)) FocusControl(first, true);
}

void RunModal(HWND h) {
  CWnd* wnd = h->wnd;
  CWndState& st = CWndAccess::State(wnd);
  // OnInitDialog may already have called EndDialog; the window is then never shown.
  if (st.modalEnded) return;
  QWidget* w = h->widget;
  w->setWindowModality(Qt::ApplicationModal);
  w->show();
  w->activateWindow();
  if (st.focusFirst) FocusFirst(h);
  QEventLoop loop;
  // Lets EndModal reach this loop. The loop lives on the stack, so the pointer is cleared before
  // returning.
  st.modalLoop = &loop;
  PushModal(h);
  ModalShown(h);
  // Showing the window can run handlers that end the dialog. A quit before exec is lost, so the
  // flag is checked or the loop would never return.
  if (!st.modalEnded) loop.exec(QEventLoop::DialogExec);
  PopModal(h);
  st.modalLoop = nullptr;
}

void EndModalWindow(CWnd* wnd) {
  // DestroyWindow may already free the widget; the QPointer then turns null and the delete does
  // nothing.
  QPointer<QWidget> w = IsLive(wnd->m_hWnd) ? wnd->m_hWnd->widget : nullptr;
  wnd->DestroyWindow();
  // The loop has ended, so no event of the window is being delivered: free it now.
  delete w.data();
}

// Records the result, then quits the modal loop if there is one. Without a loop the window is only
// hidden and stays live; DoModal destroys its own afterwards through EndModalWindow.
void EndModal(CWnd* wnd, int nResult) {
  OnUi([&] {
    CWndState& st = CWndAccess::State(wnd);
    st.modalEnded = true;
    st.modalResult = nResult;
    if (st.modalLoop != nullptr)
      st.modalLoop->quit();
    else if (IsLive(wnd->m_hWnd))
      wnd->m_hWnd->widget->hide();
  });
}

LRESULT DialogDefProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  QWidget* w = h->widget;
  if (w == nullptr) return 0;
  switch (msg) {
    case WM_SETTEXT:
      w->setWindowTitle(FromAnsi(reinterpret_cast<LPCSTR>(lp)));
      return TRUE;
    case WM_GETTEXT: {
      int n = 0;
      CopyOut(ToAnsi(w->windowTitle()), reinterpret_cast<LPSTR>(lp), static_cast<int>(wp), &n);
      return n;
    }
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(ToAnsi(w->windowTitle()).size());
    case WM_SETICON: {
      HICON icon = reinterpret_cast<HICON>(lp);
      HICON& slot = wp == ICON_BIG ? h->bigIcon : h->smallIcon;
      HICON previous = slot;
      slot = icon;
      // The big icon is preferred; the small one shows only while no big one is set.
      HICON shown = h->bigIcon != nullptr ? h->bigIcon : h->smallIcon;
      w->setWindowIcon(QIconOf(shown));
      return reinterpret_cast<LRESULT>(previous);
    }
    case WM_GETICON:
      return reinterpret_cast<LRESULT>(wp == ICON_BIG ? h->bigIcon : h->smallIcon);
    case WM_INITDIALOG:
      return TRUE;
    case WM_SYSCOMMAND:
      // Windows uses the low four bits of the command itself, so they are masked off: 0xF063 still
      // counts as SC_CLOSE, 0xF060.
      if ((wp & 0xFFF0) == SC_CLOSE) Send(h->wnd, WM_CLOSE, 0, 0);
      return 0;
    // Closing acts as a click on Cancel, so OnCancel decides. A disabled Cancel button blocks it;
    // without such a button the command is still sent, with a null handle.
    case WM_CLOSE: {
      HWND cancel = nullptr;
      for (HWND c : h->children)
        if (c->id == IDCANCEL && c->kind == Kind::Button) cancel = c;
      if (cancel != nullptr && !cancel->widget->isEnabled()) return 0;
      Send(h->wnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
      return 0;
    }
    case DM_GETDEFID:
      return MAKELONG(h->defId, DC_HASDEFID);
    case DM_SETDEFID: {
      int id = static_cast<int>(wp);
      for (HWND c : h->children) {
        if (!IsPushButton(c)) continue;
        // The old default is cleared before the new one is set, so a button that is both ends as
        // the default. defId changes only after the loop, which still compares with the old id.
        if (c->id == h->defId) ControlDefProc(c, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
        if (c->id == id) ControlDefProc(c, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
      }
      h->defId = id;
      return TRUE;
    }
    case WM_NEXTDLGCTL: {
      HWND target;
      // A nonzero low word of lp means wp is the control's handle; otherwise wp is the direction,
      // nonzero for backwards.
      if (LOWORD(lp) != 0)
        target = reinterpret_cast<HWND>(wp);
      else
        target = NextTabItem(h, FocusedControl(h), wp != 0);
      if (IsLive(target)) FocusControl(target, true);
      return 0;
    }
    default:
      return 0;
  }
}

}  // namespace fw

IMPLEMENT_DYNAMIC(CDialog, CWnd)

BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_COMMAND(IDOK, OnOK)
ON_COMMAND(IDCANCEL, OnCancel)
END_MESSAGE_MAP()

CDialog::CDialog() : m_nIDHelp(0), m_nIDTemplate(0), m_pParentWnd(nullptr) {}

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd)
    : m_nIDHelp(nIDTemplate), m_nIDTemplate(nIDTemplate), m_pParentWnd(pParentWnd) {}

CDialog::~CDialog() = default;

// Returns the value given to EndDialog, or -1 if the template is not found, the object already has
// a window, or the dialog ends without EndDialog.
INT_PTR CDialog::DoModal() {
  return fw::OnUi([&]() -> INT_PTR {
    const rc::Dialog* t = fw::FindDialogTemplate(static_cast<int>(m_nIDTemplate));
    if (t == nullptr || fw::IsLive(m_hWnd)) return -1;
    CWndState& st = CWndAccess::State(this);
    // Reset before WM_INITDIALOG, whose handler may end the dialog. A flag left from an earlier
    // run would make RunModal return at once.
    st.modalEnded = false;
    st.modalResult = -1;
    HWND owner = m_pParentWnd != nullptr ? m_pParentWnd->m_hWnd : fw::MessageBoxOwner();
    HWND h = fw::CreateDialogWindow(this, *t, owner, Kind::Dialog);
    if (t->style & DS_CENTER) CenterWindow();
    st.focusFirst = fw::Send(this, WM_INITDIALOG, 0, 0) != 0;
    if (fw::IsLive(h)) fw::RunModal(h);
    fw::EndModalWindow(this);
    return st.modalResult;
  });
}

BOOL CDialog::Create(UINT nIDTemplate, CWnd* pParentWnd) {
  return fw::OnUi([&]() -> BOOL {
    const rc::Dialog* t = fw::FindDialogTemplate(static_cast<int>(nIDTemplate));
    if (t == nullptr || fw::IsLive(m_hWnd)) return FALSE;
    m_nIDTemplate = nIDTemplate;
    m_pParentWnd = pParentWnd;
    HWND h = fw::CreateDialogWindow(this, *t, pParentWnd != nullptr ? pParentWnd->m_hWnd : nullptr,
                                    Kind::Dialog);
    if (t->style & DS_CENTER) CenterWindow();
    bool focus = fw::Send(this, WM_INITDIALOG, 0, 0) != 0;
    // The WM_INITDIALOG handler may have destroyed the window, so h is checked before its widget
    // is used.
    if (!fw::IsLive(h)) return FALSE;
    if (t->style & WS_VISIBLE) h->widget->show();
    if (focus) fw::FocusFirst(h);
    return TRUE;
  });
}

void CDialog::EndDialog(int nResult) {
  fw::EndModal(this, nResult);
}

// Fills the controls from the fields. TRUE asks for the focus to go to the first tab stop; an
// override that sets the focus itself returns FALSE.
BOOL CDialog::OnInitDialog() {
  UpdateData(FALSE);
  return TRUE;
}

void CDialog::OnOK() {
  // If the exchange fails the dialog stays open, and CDataExchange::Fail has already moved the
  // focus to the control at fault.
  if (!UpdateData(TRUE)) return;
  EndDialog(IDOK);
}

// Ends without UpdateData, so what was typed does not reach the fields.
void CDialog::OnCancel() {
  EndDialog(IDCANCEL);
}

BOOL CDialog::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
  // WM_INITDIALOG goes straight to the virtual OnInitDialog; message map entries for it are not
  // consulted here.
  if (message == WM_INITDIALOG) {
    *pResult = OnInitDialog();
    return TRUE;
  }
  return CWnd::OnWndMsg(message, wParam, lParam, pResult);
}

BOOL CDialog::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
  if (CWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
  // Commands nobody in the dialog handles go on to the application (ID_HELP among them).
  if (nCode != CN_COMMAND || nID >= 0xF000) return FALSE;
  // pHandlerInfo is passed along, so a mere question about a handler is answered by the
  // application's map too.
  CWinApp* app = AfxGetApp();
  return app != nullptr ? app->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo) : FALSE;
}

void CDialog::NextDlgCtrl() const {
  fw::OnUi([&] {
    if (!fw::IsLive(m_hWnd)) return;
    if (HWND n = fw::NextTabItem(m_hWnd, fw::FocusedControl(m_hWnd), false))
      fw::FocusControl(n, true);
  });
}

void CDialog::PrevDlgCtrl() const {
  fw::OnUi([&] {
    if (!fw::IsLive(m_hWnd)) return;
    if (HWND n = fw::NextTabItem(m_hWnd, fw::FocusedControl(m_hWnd), true))
      fw::FocusControl(n, true);
  });
}

void CDialog::GotoDlgCtrl(CWnd* pWndCtrl) {
  fw::OnUi([&] {
    if (pWndCtrl != nullptr && fw::IsLive(pWndCtrl->m_hWnd))
      fw::FocusControl(pWndCtrl->m_hWnd, true);
  });
}

void CDialog::SetDefID(UINT nID) {
  SendMessage(DM_SETDEFID, nID, 0);
}

// The id is in the low word and DC_HASDEFID in the high word, as DM_GETDEFID answers; 0 means
// there is no window.
DWORD CDialog::GetDefID() const {
  return fw::OnUi([&]() -> DWORD {
    if (!fw::IsLive(m_hWnd)) return 0;
    return static_cast<DWORD>(MAKELONG(m_hWnd->defId, DC_HASDEFID));
  });
}
