// The controls of dialog templates as Qt widgets: push buttons, check boxes, radio buttons, group
// boxes, static texts, edits and icons, with their styles, their notifications to the parent and
// the default processing of the messages sent to them.
#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleFactory>
#include <QStyleOptionGroupBox>
#include <QStyleOptionTabWidgetFrame>
#include <QTabBar>

#include <cmath>
#include <vector>

#include "framework/windows/private/controls.h"
#include "framework/windows/private/resources.h"
#include "framework/windows/private/window.h"

namespace fw {
namespace {

UINT ButtonType(HWND h) {
  return h->style & BS_TYPEMASK;
}

// Buttons take their state changes from the window's style: only the automatic kinds change
// themselves when clicked.
class RadioWidget : public QRadioButton {
 public:
  RadioWidget(bool automatic, QWidget* parent) : QRadioButton(parent), m_automatic(automatic) {
    setAutoExclusive(false);
  }

 protected:
  void nextCheckState() override {
    if (m_automatic) setChecked(true);
  }

 private:
  bool m_automatic;
};

class CheckWidget : public QCheckBox {
 public:
  CheckWidget(bool automatic, bool tristate, QWidget* parent)
      : QCheckBox(parent), m_automatic(automatic) {
    setTristate(tristate);
  }

 protected:
  void nextCheckState() override {
    if (m_automatic) QCheckBox::nextCheckState();
  }

 private:
  bool m_automatic;
};

// Static text as Windows draws it: word-wrapped unless SS_LEFTNOWORDWRAP, "&" marking the
// mnemonic unless SS_NOPREFIX.
class StaticWidget : public QWidget {
 public:
  StaticWidget(DWORD style, QWidget* parent) : QWidget(parent), m_style(style) {
    setFocusPolicy(Qt::NoFocus);
  }
  QString text;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    UINT type = m_style & SS_TYPEMASK;
    if (type == SS_BLACKFRAME || type == SS_GRAYFRAME || type == SS_WHITEFRAME ||
        type == SS_ETCHEDFRAME) {
      p.setPen(palette().color(QPalette::Dark));
      p.drawRect(rect().adjusted(0, 0, -1, -1));
      return;
    }
    if (type == SS_BLACKRECT || type == SS_GRAYRECT || type == SS_WHITERECT) {
      p.fillRect(rect(), palette().color(QPalette::Dark));
      return;
    }
    int flags = Qt::AlignTop;
    if (type == SS_CENTER)
      flags |= Qt::AlignHCenter | Qt::TextWordWrap;
    else if (type == SS_RIGHT)
      flags |= Qt::AlignRight | Qt::TextWordWrap;
    else if (type == SS_LEFTNOWORDWRAP || type == SS_SIMPLE)
      flags |= Qt::AlignLeft;
    else
      flags |= Qt::AlignLeft | Qt::TextWordWrap;
    if (m_style & SS_CENTERIMAGE) flags = (flags & ~Qt::AlignTop) | Qt::AlignVCenter;
    if (!(m_style & SS_NOPREFIX)) flags |= Qt::TextShowMnemonic;
    p.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    p.drawText(rect(), flags, text);
  }

 private:
  DWORD m_style;
};

// The caption without its mnemonic marks: every "&" goes except the first of a pair "&&".
QString WithoutMnemonics(const QString& text) {
  QString shown;
  shown.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i)
    if (text[i] != u'&' || (i + 1 < text.size() && text[i + 1] == u'&')) shown += text[i];
  return shown;
}

class GroupWidget : public QWidget {
 public:
  explicit GroupWidget(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::NoFocus);
    // The controls inside a group box are its siblings; the box must not take their clicks.
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  const QString& text() const { return m_text; }
  void setText(const QString& text) {
    m_text = text;
    m_shown = WithoutMnemonics(text);
    update();
  }
  // Where the box draws, in its parent's coordinates: everything but the inside of its frame
  // below the caption line.
  bool DrawsOn(const QRect& r) const {
    const QRect box = geometry();
    if (!box.intersects(r)) return false;
    const int top = QFontMetrics(font()).height();
    return !box.adjusted(2, top, -2, -2).contains(r);
  }

 protected:
  // Windows' etched frame with the caption on its top line.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    QFontMetrics fm(font());
    const int top = fm.height() / 2;
    const QRect frame(0, top, width() - 1, height() - top - 1);
    p.setPen(palette().color(QPalette::Dark));
    p.drawRect(frame.adjusted(0, 0, -1, -1));
    p.setPen(palette().color(QPalette::Light));
    p.drawRect(frame.adjusted(1, 1, 0, 0));
    if (m_text.isEmpty()) return;
    const QRect label(fm.averageCharWidth() + 2, 0, fm.horizontalAdvance(m_shown) + 4, fm.height());
    p.fillRect(label, palette().color(QPalette::Window));
    p.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    p.drawText(label, Qt::AlignCenter | Qt::TextShowMnemonic, m_text);
  }

 private:
  QString m_text;
  QString m_shown;  // m_text as drawn, measured for the caption's background
};

class IconWidget : public QWidget {
 public:
  explicit IconWidget(QWidget* parent) : QWidget(parent) { setFocusPolicy(Qt::NoFocus); }
  QIcon icon;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    icon.paint(&p, QRect(0, 0, 32, 32));
  }
};

// The panel of a read-only edit, its frame and face, is the same on every repaint of a counter:
// it is drawn once per look (size, state, colours) onto the edit's own background and copied
// after. Only an edit that fills its own background with a plain colour has a known background;
// any other panel is drawn as usual, as is everything when the copy could differ (a scaled or
// fractional transform, another device or composition).
class PanelCacheStyle : public QProxyStyle {
 public:
  PanelCacheStyle() : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}

  void drawPrimitive(PrimitiveElement pe, const QStyleOption* opt, QPainter* p,
                     const QWidget* w) const override {
    QImage::Format format;
    if (pe != PE_PanelLineEdit || !Copyable(opt, p, w, &format)) {
      QProxyStyle::drawPrimitive(pe, opt, p, w);
      return;
    }
    const QColor face = w->palette().brush(w->backgroundRole()).color();
    Panel* panel = nullptr;
    for (Panel& c : m_panels)
      if (c.size == opt->rect.size() && c.state == opt->state &&
          c.palette == opt->palette.cacheKey() && c.face == face && c.format == format &&
          c.direction == opt->direction)
        panel = &c;
    if (panel == nullptr) {
      if (m_panels.size() >= 16) m_panels.erase(m_panels.begin());
      QImage image(opt->rect.size(), format);
      image.fill(face);
      {
        QPainter ip(&image);
        ip.setPen(p->pen());
        ip.setBrush(p->brush());
        ip.setFont(p->font());
        ip.setRenderHints(p->renderHints());
        QStyleOptionFrame at(*qstyleoption_cast<const QStyleOptionFrame*>(opt));
        at.rect.moveTopLeft(QPoint(0, 0));
        QProxyStyle::drawPrimitive(pe, &at, &ip, w);
      }
      m_panels.push_back({opt->rect.size(), opt->state, opt->palette.cacheKey(), face, format,
                          opt->direction, image});
      panel = &m_panels.back();
    }
    p->save();
    p->setCompositionMode(QPainter::CompositionMode_Source);
    p->drawImage(opt->rect.topLeft(), panel->image);
    p->restore();
  }

 private:
  struct Panel {
    QSize size;
    QStyle::State state;
    qint64 palette;
    QColor face;
    QImage::Format format;
    Qt::LayoutDirection direction;
    QImage image;
  };

  static bool Copyable(const QStyleOption* opt, QPainter* p, const QWidget* w,
                       QImage::Format* format) {
    if (w == nullptr || !w->autoFillBackground() || opt->rect.isEmpty()) return false;
    const QBrush& face = w->palette().brush(w->backgroundRole());
    if (face.style() != Qt::SolidPattern || face.color().alpha() != 255) return false;
    if (qstyleoption_cast<const QStyleOptionFrame*>(opt) == nullptr) return false;
    if (p->compositionMode() != QPainter::CompositionMode_SourceOver || p->opacity() != 1.0)
      return false;
    const QTransform t = p->deviceTransform();
    if (t.type() > QTransform::TxTranslate || t.dx() != std::floor(t.dx()) ||
        t.dy() != std::floor(t.dy()))
      return false;
    QPaintEngine* engine = p->paintEngine();
    if (engine == nullptr || engine->type() != QPaintEngine::Raster) return false;
    QPaintDevice* device = engine->paintDevice();
    if (device == nullptr || device->devType() != QInternal::Image ||
        device->devicePixelRatio() != 1.0)
      return false;
    *format = static_cast<QImage*>(device)->format();
    return true;
  }

  mutable std::vector<Panel> m_panels;
};

QStyle* PanelCache() {
  static PanelCacheStyle* style = new PanelCacheStyle;  // used by edits until the program ends
  return style;
}

// ES_NUMBER lets only digits be typed (pasting is not checked, as on Windows).
class EditWidget : public QLineEdit {
 public:
  EditWidget(bool digitsOnly, QWidget* parent) : QLineEdit(parent), m_digitsOnly(digitsOnly) {}

  // An edit whose background is the colour of the dialog behind it, with nothing of a sibling
  // drawn underneath, fills its own background: a change of its text then repaints the edit
  // alone, not the dialog and the group box behind it. The pixels are the same either way.
  void UpdateOpaque() {
    QWidget* parent = parentWidget();
    bool opaque = parent != nullptr && parent->autoFillBackground() &&
                  palette().color(QPalette::Base) == parent->palette().color(QPalette::Window) &&
                  palette().color(QPalette::Base).alpha() == 255;
    for (QObject* o : parent != nullptr ? parent->children() : QObjectList()) {
      if (!opaque || o == this) break;  // siblings made later lie above the edit
      auto* sibling = qobject_cast<QWidget*>(o);
      if (sibling == nullptr || sibling->isWindow() || sibling->isHidden()) continue;
      if (auto* g = dynamic_cast<GroupWidget*>(sibling))
        opaque = !g->DrawsOn(geometry());
      else
        opaque = !sibling->geometry().intersects(geometry());
    }
    if (autoFillBackground() != opaque) setAutoFillBackground(opaque);
  }

 protected:
  void moveEvent(QMoveEvent* e) override {
    QLineEdit::moveEvent(e);
    UpdateOpaque();
  }
  void resizeEvent(QResizeEvent* e) override {
    QLineEdit::resizeEvent(e);
    UpdateOpaque();
  }
  void keyPressEvent(QKeyEvent* e) override {
    if (m_digitsOnly && !(e->modifiers() & Qt::ControlModifier)) {
      QString t = e->text();
      if (!t.isEmpty() && t[0].isPrint() && !t[0].isDigit()) {
        e->accept();
        return;
      }
    }
    QLineEdit::keyPressEvent(e);
  }

 private:
  bool m_digitsOnly;
};

// The platform sheet's tab control: a tab bar over a framed panel. A click on a tab asks the
// sheet to change page, which the current page may refuse; Qt does not change it by itself.
class TabWidget : public QWidget {
 public:
  explicit TabWidget(QWidget* parent) : QWidget(parent), m_bar(new QTabBar(this)) {
    m_bar->setDrawBase(false);
    m_bar->setExpanding(false);
    m_bar->setUsesScrollButtons(false);
    m_bar->setFocusPolicy(Qt::StrongFocus);
    m_bar->installEventFilter(this);
    setFocusProxy(m_bar);
  }
  QTabBar* bar() const { return m_bar; }
  int HeaderHeight() const { return m_bar->sizeHint().height(); }

 protected:
  void resizeEvent(QResizeEvent*) override { m_bar->setGeometry(0, 0, width(), HeaderHeight()); }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    QStyleOptionTabWidgetFrame opt;
    opt.initFrom(this);
    opt.rect = QRect(0, HeaderHeight() - 2, width(), height() - HeaderHeight() + 2);
    opt.shape = QTabBar::RoundedNorth;
    opt.tabBarSize = m_bar->sizeHint();
    style()->drawPrimitive(QStyle::PE_FrameTabWidget, &opt, &p, this);
  }
  bool eventFilter(QObject* obj, QEvent* ev) override {
    if (obj != m_bar) return false;
    if (ev->type() == QEvent::MouseButtonPress) {
      auto* me = static_cast<QMouseEvent*>(ev);
      int index = m_bar->tabAt(me->position().toPoint());
      HWND self = FromWidget(this);
      // The sheet changes page when the current one lets it (PSM_SETCURSEL answers).
      if (index >= 0 && self != nullptr && IsLive(self->parent) &&
          self->parent->kind == Kind::Sheet &&
          Send(self->parent, PSM_SETCURSEL, static_cast<WPARAM>(index), 0) != FALSE)
        m_bar->setFocus(Qt::MouseFocusReason);
      return true;
    }
    if (ev->type() == QEvent::MouseButtonRelease || ev->type() == QEvent::Wheel) return true;
    return false;
  }

 private:
  QTabBar* m_bar;
};

void SetButtonText(QAbstractButton* b, const QString& text) {
  b->setText(text);
  // Mnemonics are the dialog's business (see keyboard.cpp), not Qt's shortcuts.
  b->setShortcut(QKeySequence());
}

}  // namespace

QTabBar* TabBarOf(HWND tab) {
  if (!IsLive(tab) || tab->kind != Kind::Tab) return nullptr;
  auto* t = dynamic_cast<TabWidget*>(tab->widget.data());
  return t != nullptr ? t->bar() : nullptr;
}

int TabHeaderHeight(HWND tab) {
  if (!IsLive(tab) || tab->kind != Kind::Tab) return 0;
  auto* t = dynamic_cast<TabWidget*>(tab->widget.data());
  return t != nullptr ? t->HeaderHeight() : 0;
}

bool IsPushButton(HWND h) {
  if (h == nullptr || h->kind != Kind::Button) return false;
  UINT t = ButtonType(h);
  return t == BS_PUSHBUTTON || t == BS_DEFPUSHBUTTON || t == BS_USERBUTTON || t == BS_OWNERDRAW;
}

bool IsAutoRadio(HWND h) {
  return h != nullptr && h->kind == Kind::Button && ButtonType(h) == BS_AUTORADIOBUTTON;
}

bool IsCheckable(HWND h) {
  return h != nullptr && h->kind == Kind::Button && !IsPushButton(h) &&
         ButtonType(h) != BS_GROUPBOX;
}

void SetCheck(HWND h, int state) {
  if (!IsLive(h) || h->kind != Kind::Button) return;
  if (auto* c = dynamic_cast<QCheckBox*>(h->widget.data())) {
    c->setCheckState(state == BST_CHECKED         ? Qt::Checked
                     : state == BST_INDETERMINATE ? Qt::PartiallyChecked
                                                  : Qt::Unchecked);
  } else if (auto* r = dynamic_cast<QRadioButton*>(h->widget.data())) {
    r->setChecked(state == BST_CHECKED);
  }
}

int GetCheck(HWND h) {
  if (!IsLive(h) || h->kind != Kind::Button) return BST_UNCHECKED;
  if (auto* c = dynamic_cast<QCheckBox*>(h->widget.data())) {
    switch (c->checkState()) {
      case Qt::Checked:
        return BST_CHECKED;
      case Qt::PartiallyChecked:
        return BST_INDETERMINATE;
      default:
        return BST_UNCHECKED;
    }
  }
  if (auto* r = dynamic_cast<QRadioButton*>(h->widget.data()))
    return r->isChecked() ? BST_CHECKED : BST_UNCHECKED;
  return BST_UNCHECKED;
}

void ClickButton(HWND h) {
  if (!IsLive(h) || h->kind != Kind::Button) return;
  if (auto* b = dynamic_cast<QAbstractButton*>(h->widget.data())) {
    if (b->isEnabled()) b->click();
  }
}

void CheckInGroup(HWND h) {
  HWND parent = h->parent;
  if (!IsLive(parent)) return;
  const auto& kids = parent->children;
  auto self = std::find(kids.begin(), kids.end(), h);
  if (self == kids.end()) return;
  auto first = self;
  while (first != kids.begin() && !((*first)->style & WS_GROUP)) --first;
  auto last = self + 1;
  while (last != kids.end() && !((*last)->style & WS_GROUP)) ++last;
  for (auto it = first; it != last; ++it)
    if (*it != h && IsAutoRadio(*it)) SetCheck(*it, BST_UNCHECKED);
  SetCheck(h, BST_CHECKED);
}

void SetControlText(HWND h, const QString& text) {
  QWidget* w = h->widget;
  if (w == nullptr) return;
  if (auto* b = dynamic_cast<QAbstractButton*>(w)) {
    SetButtonText(b, text);
  } else if (auto* e = dynamic_cast<QLineEdit*>(w)) {
    // The same text, with the caret at its end and nothing selected, is what setText would
    // leave: only the repaint would differ, and it is not needed.
    if (e->text() != text || e->hasSelectedText() || e->cursorPosition() != text.size())
      e->setText(text);
  } else if (auto* s = dynamic_cast<StaticWidget*>(w)) {
    if (s->text != text) {
      s->text = text;
      s->update();
    }
  } else if (auto* g = dynamic_cast<GroupWidget*>(w)) {
    if (g->text() != text) g->setText(text);
  } else {
    w->setWindowTitle(text);
  }
}

QString ControlText(HWND h) {
  QWidget* w = h->widget;
  if (w == nullptr) return QString();
  if (auto* b = dynamic_cast<QAbstractButton*>(w)) return b->text();
  if (auto* e = dynamic_cast<QLineEdit*>(w)) return e->text();
  if (auto* s = dynamic_cast<StaticWidget*>(w)) return s->text;
  if (auto* g = dynamic_cast<GroupWidget*>(w)) return g->text();
  return w->windowTitle();
}

HWND CreateControl(HWND parent, const rc::Control& c, const QRect& px, CWnd* wnd) {
  QWidget* pw = parent->widget;
  QWidget* w = nullptr;
  Kind kind = Kind::Other;
  QRect geometry = px;
  std::string cls = c.class_name;
  QString text = FromAnsi(c.text.c_str());
  if (cls == "BUTTON") {
    UINT type = c.style & BS_TYPEMASK;
    kind = Kind::Button;
    if (type == BS_GROUPBOX) {
      auto* g = new GroupWidget(pw);
      g->setText(text);
      w = g;
      kind = Kind::GroupBox;
    } else if (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE ||
               type == BS_AUTO3STATE) {
      auto* b = new CheckWidget(type == BS_AUTOCHECKBOX || type == BS_AUTO3STATE,
                                type == BS_3STATE || type == BS_AUTO3STATE, pw);
      SetButtonText(b, text);
      w = b;
    } else if (type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON) {
      auto* b = new RadioWidget(type == BS_AUTORADIOBUTTON, pw);
      SetButtonText(b, text);
      w = b;
    } else {
      auto* b = new QPushButton(pw);
      SetButtonText(b, text);
      b->setAutoDefault(false);
      b->setDefault(type == BS_DEFPUSHBUTTON);
      w = b;
    }
    if (kind == Kind::Button) w->setFocusPolicy(Qt::StrongFocus);
  } else if (cls == "EDIT") {
    auto* e = new EditWidget((c.style & ES_NUMBER) != 0, pw);
    e->setFrame((c.style & WS_BORDER) != 0 || (c.ex_style & WS_EX_CLIENTEDGE) != 0);
    if (c.style & ES_RIGHT)
      e->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    else if (c.style & ES_CENTER)
      e->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    else
      e->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    if (c.style & ES_PASSWORD) e->setEchoMode(QLineEdit::Password);
    if (c.style & ES_READONLY) {
      e->setReadOnly(true);
      // Read-only edits show the dialog's colour behind their text, as on Windows.
      QPalette pal = e->palette();
      pal.setColor(QPalette::Base, pal.color(QPalette::Window));
      e->setPalette(pal);
      e->setStyle(PanelCache());
    }
    e->setText(text);
    e->setFocusPolicy(Qt::StrongFocus);
    w = e;
    kind = Kind::Edit;
  } else if (cls == "STATIC") {
    UINT type = c.style & SS_TYPEMASK;
    if (type == SS_ICON) {
      auto* i = new IconWidget(pw);
      i->icon = QIconOf(IconFor(c.image_id));
      w = i;
      kind = Kind::Icon;
      // The control takes the icon's size unless told to centre the image in its rectangle.
      if (!(c.style & SS_CENTERIMAGE)) geometry.setSize(QSize(32, 32));
    } else {
      auto* s = new StaticWidget(c.style, pw);
      s->text = text;
      w = s;
      kind = Kind::Static;
    }
  } else if (cls == "SYSTABCONTROL32") {
    auto* t = new TabWidget(pw);
    t->setFont(parent->font);
    t->bar()->setFont(parent->font);
    w = t;
    kind = Kind::Tab;
  } else {
    auto* f = new QWidget(pw);
    f->setFocusPolicy(Qt::NoFocus);
    w = f;
    kind = Kind::Other;
  }
  w->setFont(parent->font);
  w->setGeometry(geometry);

  HWND h = NewWindow(wnd, kind, w, parent, c.id, c.style, c.ex_style);
  h->className = cls;
  h->defProc = &ControlDefProc;
  w->setEnabled(!(c.style & WS_DISABLED));
  w->setVisible((c.style & WS_VISIBLE) != 0);

  if (auto* b = dynamic_cast<QAbstractButton*>(w)) {
    QObject::connect(b, &QAbstractButton::clicked, [w] {
      HWND self = FromWidget(w);
      if (self == nullptr || self->widget != w) return;
      if (IsAutoRadio(self)) CheckInGroup(self);
      Notify(self, BN_CLICKED);
    });
  } else if (auto* e = dynamic_cast<QLineEdit*>(w)) {
    QObject::connect(e, &QLineEdit::textEdited, [w] {
      HWND self = FromWidget(w);
      if (self != nullptr && self->widget == w) Notify(self, EN_CHANGE);
    });
  }
  return h;
}

LRESULT ControlDefProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  QWidget* w = h->widget;
  if (w == nullptr) return 0;
  switch (msg) {
    case WM_SETTEXT:
      SetControlText(h, FromAnsi(reinterpret_cast<LPCSTR>(lp)));
      if (h->kind == Kind::Edit) Notify(h, EN_CHANGE);
      return TRUE;
    case WM_GETTEXT: {
      int n = 0;
      CopyOut(ToAnsi(ControlText(h)), reinterpret_cast<LPSTR>(lp), static_cast<int>(wp), &n);
      return n;
    }
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(ToAnsi(ControlText(h)).size());
    case BM_GETCHECK:
      return GetCheck(h);
    case BM_SETCHECK:
      SetCheck(h, static_cast<int>(wp));
      return 0;
    case BM_CLICK:
      ClickButton(h);
      return 0;
    case BM_SETSTYLE:
      if (auto* b = dynamic_cast<QPushButton*>(w)) {
        h->style = (h->style & ~BS_TYPEMASK) | (static_cast<DWORD>(wp) & BS_TYPEMASK);
        b->setDefault((wp & BS_TYPEMASK) == BS_DEFPUSHBUTTON);
      }
      return 0;
    case EM_SETSEL:
      if (auto* e = dynamic_cast<QLineEdit*>(w)) {
        int start = static_cast<int>(wp), end = static_cast<int>(lp);
        if (start == -1)
          e->deselect();
        else if (start == 0 && end == -1)
          e->selectAll();
        else
          e->setSelection(start, (end < 0 ? e->text().size() : end) - start);
      }
      return 0;
    case EM_GETSEL:
      if (auto* e = dynamic_cast<QLineEdit*>(w)) {
        int start = e->hasSelectedText() ? e->selectionStart() : e->cursorPosition();
        int end = e->hasSelectedText() ? start + static_cast<int>(e->selectedText().size()) : start;
        return MAKELONG(start, end);
      }
      return 0;
    case EM_LIMITTEXT:
      if (auto* e = dynamic_cast<QLineEdit*>(w))
        e->setMaxLength(wp == 0 ? 32767 : static_cast<int>(wp));
      return 0;
    case EM_SETREADONLY:
      if (auto* e = dynamic_cast<QLineEdit*>(w)) e->setReadOnly(wp != 0);
      return TRUE;
    case TCM_GETCURSEL:
      if (auto* bar = w->findChild<QTabBar*>()) return bar->currentIndex();
      return -1;
    case TCM_GETITEMCOUNT:
      if (auto* bar = w->findChild<QTabBar*>()) return bar->count();
      return 0;
    default:
      return 0;
  }
}

}  // namespace fw
