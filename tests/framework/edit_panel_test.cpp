// A read-only edit that copies its drawn panel instead of drawing it again shows exactly the
// pixels of an edit that draws everything each time: for many texts, in every state it can be
// in, onto images of the formats windows paint into.
#include <QImage>
#include <QLineEdit>
#include <QString>

#include "framework/windows/private/window.h"
#include "tests/framework/fixture.h"

namespace {

const char kScript[] = R"(
#include <windows.h>
300 DIALOG 0, 0, 200, 120
STYLE DS_MODALFRAME | WS_POPUP | WS_VISIBLE | WS_CAPTION
CAPTION "Counters"
FONT 8, "MS Sans Serif"
BEGIN
  GROUPBOX "&Counters", 310, 7, 7, 150, 100
  EDITTEXT 311, 20, 25, 40, 14, ES_READONLY
END
)";

class EditPanelTest : public FrameworkTest {
 protected:
  ScopedModule module{kScript};
};

// The edit as it is painted in its window, background included.
QImage Painted(QWidget* w, QImage::Format format) {
  QImage image(w->size(), format);
  image.fill(Qt::magenta);
  w->render(&image);
  return image;
}

TEST_F(EditPanelTest, ACopiedPanelShowsTheSamePixelsAsADrawnOne) {
  CDialog dlg;
  ASSERT_TRUE(dlg.Create(300));
  test_support::ProcessEvents();
  auto* edit = qobject_cast<QLineEdit*>(dlg.GetDlgItem(311)->m_hWnd->widget.data());
  ASSERT_NE(edit, nullptr);
  ASSERT_TRUE(edit->autoFillBackground());  // the case whose panel is copied

  // The same edit as Qt draws it, with the application's style.
  QLineEdit plain(edit->parentWidget());
  plain.setFont(edit->font());
  plain.setPalette(edit->palette());
  plain.setFrame(edit->hasFrame());
  plain.setAlignment(edit->alignment());
  plain.setReadOnly(true);
  plain.setAutoFillBackground(true);
  plain.setGeometry(edit->geometry().translated(0, 40));
  plain.show();
  ASSERT_NE(plain.style(), edit->style());

  const struct {
    const char* what;
    bool enabled;
    bool focused;
  } states[] = {{"enabled", true, false}, {"focused", true, true}, {"disabled", false, false}};
  QStringList texts;
  for (int i = 0; i <= 1200; ++i) texts << QString::number(i);
  for (const char* t : {"4294967295", "1111111111", "70707070", "", "Pass", "N/A"}) texts << t;
  for (const auto& state : states) {
    SCOPED_TRACE(state.what);
    edit->setEnabled(state.enabled);
    plain.setEnabled(state.enabled);
    for (QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied}) {
      for (const QString& text : texts) {
        edit->setText(text);
        plain.setText(text);
        if (state.focused)
          edit->setFocus();
        else
          edit->clearFocus();
        QImage ours = Painted(edit, format);
        if (state.focused) plain.setFocus();
        QImage theirs = Painted(&plain, format);
        plain.clearFocus();
        ASSERT_EQ(ours, theirs) << "text \"" << text.toStdString() << "\", format " << format;
      }
    }
  }
  dlg.DestroyWindow();
}

}  // namespace
