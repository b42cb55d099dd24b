// The pace of repaints caused by other threads' window calls. A worker that updates three
// counters a step would have the user-interface thread paint and send the window to the display
// three times within a fraction of a millisecond; instead the repaint that such calls ask for is
// held for a moment, so that the calls of one step are painted together, once. What is shown in
// the end is the same, and it is shown within a few milliseconds, well inside one frame of a
// screen. Repaints that the user-interface thread asks for on its own are not held.
#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <vector>

#include "framework/windows/private/uithread.h"

namespace fw {
namespace {

// How long a repaint waits for more calls of the same step.
constexpr int kHoldMilliseconds = 2;

class PaintPacer : public QObject {
 public:
  PaintPacer() {
    m_timer.setSingleShot(true);
    m_timer.setInterval(kHoldMilliseconds);
    QObject::connect(&m_timer, &QTimer::timeout, this, [this] { Deliver(); });
    qApp->installEventFilter(this);
  }

  void HoldNext() { m_hold = true; }
  void Release() {
    m_hold = false;
    if (!m_timer.isActive()) return;
    m_timer.stop();
    Deliver();
  }

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() != QEvent::UpdateRequest || m_delivering || (!m_hold && !m_timer.isActive()))
      return false;
    auto* w = qobject_cast<QWidget*>(o);
    if (w == nullptr || !w->isWindow()) return false;
    // The window keeps what needs painting; it is painted when the hold ends.
    for (const QPointer<QWidget>& p : m_held)
      if (p == w) return true;
    m_held.emplace_back(w);
    if (!m_timer.isActive()) m_timer.start();
    return true;
  }

 private:
  void Deliver() {
    m_hold = false;
    std::vector<QPointer<QWidget>> held;
    held.swap(m_held);
    m_delivering = true;
    for (const QPointer<QWidget>& w : held) {
      if (w.isNull()) continue;
      QEvent update(QEvent::UpdateRequest);
      QCoreApplication::sendEvent(w.data(), &update);
    }
    m_delivering = false;
  }

  QTimer m_timer;
  std::vector<QPointer<QWidget>> m_held;
  bool m_hold = false;        // a call from another thread has just been carried out
  bool m_delivering = false;  // the held repaints are being let through
};

PaintPacer* Pacer() {
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return nullptr;
  static PaintPacer* pacer = new PaintPacer;  // lives as long as the application's thread
  return pacer;
}

}  // namespace

void HoldRepaintsOfCalls() {
  if (PaintPacer* pacer = Pacer()) pacer->HoldNext();
}

void ReleaseHeldRepaints() {
  if (PaintPacer* pacer = Pacer()) pacer->Release();
}

}  // namespace fw
