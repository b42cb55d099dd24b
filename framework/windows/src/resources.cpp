// The look of the framework's windows and what they take from the compiled resources: the fixed
// dialog font (Liberation Sans for every face, at the template's point size on a 96 dpi screen),
// Windows' dialog base units of a font, templates, strings and icons.
#include <QApplication>
#include <QBuffer>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QImageReader>
#include <QPalette>
#include <QPixmap>
#include <QStyleFactory>
#include <vector>

#include "framework/windows/private/resources.h"
#include "framework/windows/private/window.h"

namespace fw {

namespace {

const char kFontFamily[] = "Liberation Sans";

void LoadFontFile() {
  static const char* const kFiles[] = {
      "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
      "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
      "/usr/share/fonts/liberation/LiberationSans-Regular.ttf",
  };
  for (const char* f : kFiles)
    if (QFontDatabase::addApplicationFont(QString::fromLatin1(f)) >= 0) return;
}

}  // namespace

void InitQt() {
  static bool done = false;
  if (done || qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return;
  done = true;
  LoadFontFile();
  if (QStyle* style = QStyleFactory::create(QStringLiteral("Fusion")))
    QApplication::setStyle(style);
  // The classic dialog colours, the same on every machine.
  QPalette pal;
  const QColor face(0xC0, 0xC0, 0xC0), shadow(0x80, 0x80, 0x80);
  pal.setColor(QPalette::Window, face);
  pal.setColor(QPalette::Button, face);
  pal.setColor(QPalette::Base, Qt::white);
  pal.setColor(QPalette::AlternateBase, face);
  pal.setColor(QPalette::WindowText, Qt::black);
  pal.setColor(QPalette::ButtonText, Qt::black);
  pal.setColor(QPalette::Text, Qt::black);
  pal.setColor(QPalette::Light, Qt::white);
  pal.setColor(QPalette::Midlight, QColor(0xDF, 0xDF, 0xDF));
  pal.setColor(QPalette::Mid, shadow);
  pal.setColor(QPalette::Dark, shadow);
  pal.setColor(QPalette::Shadow, Qt::black);
  pal.setColor(QPalette::Highlight, QColor(0x00, 0x00, 0x80));
  pal.setColor(QPalette::HighlightedText, Qt::white);
  pal.setColor(QPalette::Disabled, QPalette::WindowText, shadow);
  pal.setColor(QPalette::Disabled, QPalette::ButtonText, shadow);
  pal.setColor(QPalette::Disabled, QPalette::Text, shadow);
  QApplication::setPalette(pal);
  QApplication::setFont(DialogFont("MS Sans Serif", 8));
  // No blinking caret, so that two pictures of the same window are the same.
  QApplication::setCursorFlashTime(0);
}

QFont DialogFont(const std::string& /*face*/, int points) {
  QFont f(QString::fromLatin1(kFontFamily));
  f.setStyleHint(QFont::SansSerif);
  f.setPixelSize(MulDiv(points > 0 ? points : 8, 96, 72));
  // The same pixels whatever the machine's font settings say: grey-scale smoothing, no hinting,
  // no kerning (Windows' dialog text is not kerned).
  f.setStyleStrategy(
      static_cast<QFont::StyleStrategy>(QFont::PreferAntialias | QFont::NoSubpixelAntialias));
  f.setHintingPreference(QFont::PreferNoHinting);
  f.setKerning(false);
  return f;
}

void BaseUnits(const QFont& font, int* cx, int* cy) {
  QFontMetrics fm(font);
  int width =
      fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  *cx = (width / 26 + 1) / 2;
  *cy = fm.height();
}

const rc::Dialog* FindDialogTemplate(int id) {
  for (const rc::Module* m : rc::RegisteredModules())
    if (const rc::Dialog* d = m->FindDialog(id)) return d;
  return nullptr;
}

const std::string* FindStringResource(unsigned id) {
  for (const rc::Module* m : rc::RegisteredModules())
    if (const std::string* s = m->FindString(id)) return s;
  return nullptr;
}

HICON IconFor(int id) {
  const rc::Icon* found = nullptr;
  for (const rc::Module* m : rc::RegisteredModules())
    if ((found = m->FindIcon(id)) != nullptr) break;
  if (found == nullptr) return nullptr;
  // Icons live as long as the program, as resources do; one handle per distinct icon.
  static auto* cache = new std::vector<HICON>;
  for (HICON h : *cache)
    if (h->id == id && h->bytes == found->ico) return h;
  auto* h = new HICON__;
  h->id = id;
  h->bytes = found->ico;
  cache->push_back(h);
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr)
    return h;  // no pictures without a GUI application
  QByteArray bytes(reinterpret_cast<const char*>(found->ico.data()),
                   static_cast<qsizetype>(found->ico.size()));
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "ico");
  do {
    QImage image = reader.read();
    if (!image.isNull()) h->icon.addPixmap(QPixmap::fromImage(image));
  } while (reader.jumpToNextImage());
  return h;
}

QIcon QIconOf(HICON h) {
  return h == nullptr ? QIcon() : h->icon;
}

}  // namespace fw
