// Looking at windows from a test binary: pictures, fonts, texts, tabs and kinds.
#include <QLineEdit>
#include <QPixmap>
#include <QTabBar>

#include "framework/windows/private/controls.h"
#include "framework/windows/private/uithread.h"
#include "framework/windows/private/window.h"
#include "framework/windows/testing/testing.h"

namespace test_support {

// ---- Looking at windows
// ---------------------------------------------------------------------------

bool SavePng(HWND hWnd, const std::string& path) {
  return fw::OnUi([&] {
    if (!fw::IsLive(hWnd) || !hWnd->widget) return false;
    // grab draws the widget into a picture by itself, so the window need not be on a screen. An
    // empty picture or a failed write gives false.
    QPixmap pixmap = hWnd->widget->grab();
    return !pixmap.isNull() && pixmap.save(QString::fromStdString(path), "PNG");
  });
}

bool SavePng(CWnd* pWnd, const std::string& path) {
  return pWnd != nullptr && SavePng(pWnd->GetSafeHwnd(), path);
}

std::string FontFamily(CWnd* pWnd) {
  return fw::OnUi([&] {
    if (pWnd == nullptr || !fw::IsLive(pWnd->m_hWnd)) return std::string();
    // QFontInfo describes the font really used after matching, which may differ from the one
    // requested.
    return fw::ToAnsi(QFontInfo(pWnd->m_hWnd->widget->font()).family());
  });
}

int FontPixelSize(CWnd* pWnd) {
  return fw::OnUi([&] {
    if (pWnd == nullptr || !fw::IsLive(pWnd->m_hWnd)) return 0;
    // The size also comes from the matched font, in pixels even if the font was asked for in
    // points.
    return QFontInfo(pWnd->m_hWnd->widget->font()).pixelSize();
  });
}

SIZE DialogBaseUnits(CWnd* pWnd) {
  return fw::OnUi([&] {
    // A missing window gives 0 by 0.
    SIZE s{0, 0};
    if (pWnd != nullptr && fw::IsLive(pWnd->m_hWnd))
      s = SIZE{pWnd->m_hWnd->baseX, pWnd->m_hWnd->baseY};
    return s;
  });
}

std::string Text(CWnd* pWnd) {
  return fw::OnUi([&] {
    if (pWnd == nullptr || !fw::IsLive(pWnd->m_hWnd)) return std::string();
    HWND h = pWnd->m_hWnd;
    // Dialogs, sheets and pages keep their text as the Qt window title; other windows are read
    // through ControlText.
    if (h->kind == ::Kind::Dialog || h->kind == ::Kind::Sheet || h->kind == ::Kind::Page)
      return fw::ToAnsi(h->widget->windowTitle());
    return fw::ToAnsi(fw::ControlText(h));
  });
}

std::vector<std::string> TabLabels(CPropertySheet* pSheet) {
  return fw::OnUi([&] {
    std::vector<std::string> out;
    if (pSheet == nullptr || !fw::IsLive(pSheet->m_hWnd)) return out;
    // Labels come from every tab bar among the sheet's direct children, from the first tab to the
    // last. Other children yield no bar and are skipped.
    for (HWND c : pSheet->m_hWnd->children)
      if (QTabBar* bar = fw::TabBarOf(c))
        for (int i = 0; i < bar->count(); ++i) out.push_back(fw::ToAnsi(bar->tabText(i)));
    return out;
  });
}

std::string Kind(CWnd* pWnd) {
  return fw::OnUi([&]() -> std::string {
    if (pWnd == nullptr || !fw::IsLive(pWnd->m_hWnd)) return std::string();
    // A page reports DIALOG just as a dialog does, and a kind not listed gives its stored class
    // name. The leading colons are needed because this function's name hides the enumeration.
    switch (pWnd->m_hWnd->kind) {
      case ::Kind::Button:
        return "BUTTON";
      case ::Kind::Edit:
        return "EDIT";
      case ::Kind::Static:
        return "STATIC";
      case ::Kind::GroupBox:
        return "GROUPBOX";
      case ::Kind::Icon:
        return "ICON";
      case ::Kind::Tab:
        return "TAB";
      case ::Kind::Dialog:
      case ::Kind::Page:
        return "DIALOG";
      case ::Kind::Sheet:
        return "SHEET";
      default:
        return pWnd->m_hWnd->className;
    }
  });
}

bool AllTextSelected(CWnd* pWnd) {
  return fw::OnUi([&] {
    if (pWnd == nullptr || !fw::IsLive(pWnd->m_hWnd)) return false;
    auto* e = dynamic_cast<QLineEdit*>(pWnd->m_hWnd->widget.data());
    // An empty field counts as fully selected, though Qt reports no selection there. With "abc" in
    // the field, selecting "ab" fails the comparison and selecting all three passes. A window that
    // is no line edit gives false.
    return e != nullptr && e->selectedText() == e->text() &&
           (e->text().isEmpty() || e->hasSelectedText());
  });
}

}  // namespace test_support
