// A change of a control's text repaints that control only: not the group box it lies in, not the
// dialog behind it, and nothing at all when the text is the same. Where a sibling does draw under
// the control (a group box's frame line), the sibling is repainted as before. A worker's step of
// several changes is painted once, with the step's last values, and a worker that changes a text
// faster than a screen is painted has it painted at the pace of the calls' ticks.
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <map>
#include <vector>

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
  EDITTEXT 312, 20, 45, 40, 14
  EDITTEXT 313, 3, 65, 40, 14, ES_READONLY
  LTEXT "Label", 314, 70, 25, 60, 10
END
)";

// Counts the paint events of every widget of a window.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QWidget* top) {
    top->installEventFilter(this);
    for (QWidget* w : top->findChildren<QWidget*>()) w->installEventFilter(this);
  }
  int Of(CWnd* wnd) const {
    auto it = m_counts.find(wnd->m_hWnd->widget.data());
    return it == m_counts.end() ? 0 : it->second;
  }
  void Clear() { m_counts.clear(); }

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++m_counts[o];
    return false;
  }

 private:
  std::map<const QObject*, int> m_counts;
};

class RepaintTest : public FrameworkTest {
 protected:
  ScopedModule module{kScript};
};

TEST_F(RepaintTest, ATextChangeRepaintsItsControlOnly) {
  CDialog dlg;
  ASSERT_TRUE(dlg.Create(300));
  test_support::ProcessEvents();
  PaintCounter paints(dlg.m_hWnd->widget);
  CWnd* group = dlg.GetDlgItem(310);

  const struct {
    const char* what;
    int id;
    const char* text;
    bool controlPainted;
    bool groupPainted;  // and the dialog behind it
  } cases[] = {
      {"a read-only edit inside the box", 311, "17", true, false},
      {"the same text again", 311, "17", false, false},
      // A writable edit's white face has rounded corners through which the box shows.
      {"a writable edit", 312, "5", true, true},
      {"a read-only edit across the box's frame line", 313, "9", true, true},
      {"a static text inside the box", 314, "Other", true, true},
      {"the same static text", 314, "Other", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    paints.Clear();
    dlg.SetDlgItemText(c.id, c.text);
    test_support::ProcessEvents();
    EXPECT_EQ(paints.Of(dlg.GetDlgItem(c.id)) > 0, c.controlPainted);
    EXPECT_EQ(paints.Of(group) > 0, c.groupPainted);
    EXPECT_EQ(paints.Of(&dlg) > 0, c.groupPainted);
  }
  dlg.DestroyWindow();
}

// A worker's steps: three changes of one counter in a row, then a pause.
struct Steps {
  CWnd* dlg = nullptr;
  int count = 0;
  DWORD pause = 0;  // milliseconds between steps
  std::atomic<bool> over{false};
};

UINT MakeSteps(LPVOID p) {
  auto* steps = static_cast<Steps*>(p);
  for (int step = 1; step <= steps->count; ++step) {
    for (int i = 2; i >= 0; --i) steps->dlg->SetDlgItemInt(311, 3 * step - i, FALSE);
    Sleep(steps->pause);
  }
  steps->over = true;
  return 0;
}

// The texts an edit shows in its paints.
class PaintedTexts : public QObject {
 public:
  explicit PaintedTexts(QLineEdit* edit) { edit->installEventFilter(this); }
  std::vector<QString> texts;

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Paint) texts.push_back(static_cast<QLineEdit*>(o)->text());
    return false;
  }
};

TEST_F(RepaintTest, AWorkersStepsArePaintedWithTheirLastValuesAtMostOnceATick) {
  const struct {
    const char* what;
    int steps;
    DWORD pause;
    bool everyStep;  // each step painted once, with its last value
  } cases[] = {
      {"steps slower than the tick", 20, 60, true},
      {"steps faster than the tick", 60, 4, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CDialog dlg;
    ASSERT_TRUE(dlg.Create(300));
    test_support::ProcessEvents();
    auto* edit = qobject_cast<QLineEdit*>(dlg.GetDlgItem(311)->m_hWnd->widget.data());
    ASSERT_NE(edit, nullptr);
    PaintedTexts painted(edit);
    Steps steps;
    steps.dlg = &dlg;
    steps.count = c.steps;
    steps.pause = c.pause;
    QElapsedTimer clock;
    clock.start();
    ASSERT_NE(AfxBeginThread(MakeSteps, &steps), nullptr);
    // The calls are served, and the window painted, by the event loop, as in a running program.
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (steps.over) loop.quit();
    });
    poll.start(5);
    loop.exec();
    const qint64 elapsed = clock.elapsed();
    // The last calls may wait for a tick.
    poll.stop();
    QTimer::singleShot(100, &loop, &QEventLoop::quit);
    loop.exec();

    ASSERT_FALSE(painted.texts.empty());
    EXPECT_EQ(painted.texts.back(), QString::number(3 * c.steps));
    // The ticks bound the paints however fast the worker goes.
    EXPECT_LE(painted.texts.size(), static_cast<size_t>(elapsed / 33 + 3));
    if (c.everyStep) {
      // A value in the middle of a step is painted only when the machine stalled the worker
      // within its step; twice in twenty steps is already much.
      int midStep = 0;
      for (const QString& t : painted.texts)
        if (t.toInt() % 3 != 0) ++midStep;
      EXPECT_LE(midStep, 2);
      EXPECT_LE(painted.texts.size(), static_cast<size_t>(c.steps + 2));
      EXPECT_GE(painted.texts.size(), static_cast<size_t>(c.steps - 2));
    }
    dlg.DestroyWindow();
  }
}

}  // namespace
