// A worker's text calls, whether the framework posts them or waits for them, keep what a program
// can see of a call that waits: a text never lands on a window made after the one it was for
// (whether the UI thread destroys its window itself or in a handler of another thread's call), a
// finished wait for the worker finds its texts in place, a parent's notification handler has run
// when the call returns, and the calls that answer whether the window was there answer as it was.
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include "framework/windows/private/waits.h"
#endif
#include "tests/framework/tiny_dialog.h"
#include "tests/support/Environment.h"

namespace {

constexpr int kRounds = 50;

// The worker's round is in its texts: a text that names another round came to the wrong window.
struct Poster {
  std::vector<std::unique_ptr<CTinyDlg>> dialogs;  // all made before the worker starts
  std::atomic<int> target{-1};                     // the round whose dialog the worker sets
  std::atomic<int> ready{-1};                      // the round whose controls the worker has
  std::atomic<int> posted{0};
  std::atomic<bool> stop{false};
};

constexpr int kPostsPerRound = 40;

// Sets the texts of the current round's dialog through the dialog and through its controls, a
// round's number of times.
UINT PostToTheCurrentDialog(LPVOID p) {
  auto* poster = static_cast<Poster*>(p);
  int have = -1;
  int made = 0;
  CWnd* edit = nullptr;
  CWnd* label = nullptr;
  while (!poster->stop.load()) {
    const int round = poster->target.load();
    if (round < 0) {
      std::this_thread::yield();
      continue;
    }
    CTinyDlg* dlg = poster->dialogs[static_cast<size_t>(round)].get();
    if (round != have) {
      edit = dlg->GetDlgItem(1017);
      label = dlg->GetDlgItem(IDC_LABEL);
      have = round;
      made = 0;
      poster->posted.store(0);
      poster->ready.store(round);
    }
    if (made == kPostsPerRound) {
      std::this_thread::yield();
      continue;
    }
    ++made;
    const std::string text = "round " + std::to_string(round);
    dlg->SetDlgItemText(1017, text.c_str());
    if (edit != nullptr) edit->SetWindowText(text.c_str());
    if (label != nullptr) label->SetWindowText(text.c_str());
    ++poster->posted;
  }
  return 0;
}

// Windows made after a dialog went, whose texts only the worker's stale calls could set.
int StaleTexts(CTinyDlg& dlg, const std::string& own) {
  int stale = 0;
  for (CWnd* w : {dlg.GetDlgItem(1017), dlg.GetDlgItem(IDC_LABEL), dlg.GetDlgItem(IDC_COUNT),
                  dlg.GetDlgItem(IDC_START), static_cast<CWnd*>(&dlg)}) {
    const std::string text = test_support::Text(w);
    if (text.rfind("round ", 0) == 0 && text != own) ++stale;
  }
  return stale;
}

TEST_F(TinyDialogTest, AWorkersTextNeverLandsOnALaterWindowThatGotTheSameHandle) {
  Poster poster;
  for (int i = 0; i < kRounds; ++i) poster.dialogs.push_back(std::make_unique<CTinyDlg>());
  CWinThread* t = AfxBeginThread(PostToTheCurrentDialog, &poster);
  ASSERT_NE(t, nullptr);
  int stale = 0;
  for (int round = 0; round < kRounds; ++round) {
    CTinyDlg& dlg = *poster.dialogs[static_cast<size_t>(round)];
    ASSERT_TRUE(dlg.Create(IDD_TINY));
    // Other dialogs take the handles of the last round's windows as well.
    std::vector<std::unique_ptr<CTinyDlg>> others;
    for (int i = 0; i < 3; ++i) {
      others.push_back(std::make_unique<CTinyDlg>());
      ASSERT_TRUE(others.back()->Create(IDD_TINY));
    }
    // Texts of the last round that are still on their way arrive while the worker turns to this
    // dialog; its own texts come only after.
    poster.target.store(round);
    while (poster.ready.load() != round) {
      AfxServeWindowCalls();
      std::this_thread::yield();
    }
    const std::string own = "round " + std::to_string(round);
    stale += StaleTexts(dlg, own);
    for (auto& other : others) {
      stale += StaleTexts(*other, own);
      other->DestroyWindow();
    }
    // The worker queues texts for this dialog while the UI thread is busy, then the dialog goes
    // with some of them still queued.
    // (On Windows each of the worker's calls waits for the UI thread, which serves them here.)
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (poster.posted.load() < kPostsPerRound && std::chrono::steady_clock::now() < deadline) {
#ifdef _WIN32
      AfxServeWindowCalls();
#endif
      std::this_thread::yield();
    }
    dlg.DestroyWindow();
  }
  poster.stop.store(true);
  EXPECT_TRUE(AfxWaitForThread(t, 20000));
  EXPECT_EQ(stale, 0);
}

// Texts that a worker queued behind another thread's call, whose handler replaced their dialog by
// new ones, find their window gone, whatever handles the new windows got. Linux only: the queue
// is the Qt backend's (on Windows each call is a message that the system sends to its handle).
#ifndef _WIN32
TEST_F(TinyDialogTest, TextsQueuedBehindACallThatReplacesTheirWindowAreDropped) {
  std::vector<std::unique_ptr<CTinyDlg>> made;  // every dialog, kept to the end
  std::vector<CTinyDlg*> shown;                 // the dialogs whose windows exist
  auto make = [&] {
    made.push_back(std::make_unique<CTinyDlg>());
    made.back()->Create(IDD_TINY);
    shown.push_back(made.back().get());
  };
  for (int i = 0; i < 4; ++i) make();
  CTinyDlg host;
  host.onStart = [&] {
    for (CTinyDlg* dlg : shown) dlg->DestroyWindow();
    shown.clear();
    for (int i = 0; i < 4; ++i) make();
  };
  ASSERT_TRUE(host.Create(IDD_TINY));
  int stale = 0;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<CWnd*> targets;
    for (CTinyDlg* dlg : shown)
      for (int id : {1017, IDC_LABEL}) targets.push_back(dlg->GetDlgItem(id));
    std::vector<CTinyDlg*> old = shown;
    // The UI thread serves nothing until both threads' calls are queued, the press first.
    std::thread presser(
        [&] { host.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_START, BN_CLICKED), 0); });
    for (bool queued = false; !queued; std::this_thread::yield()) {
      std::lock_guard lock(fw::Waits().m);
      queued = !fw::Waits().calls.empty();
    }
    std::atomic<bool> posted{false};
    std::thread poster([&] {
      for (int i = 0; i < 10; ++i) {
        for (CTinyDlg* dlg : old) dlg->SetDlgItemText(1017, "stale");
        for (CWnd* w : targets) w->SetWindowText("stale");
      }
      posted = true;
    });
    while (!posted.load()) std::this_thread::yield();
    AfxServeWindowCalls();
    presser.join();
    poster.join();
    for (CTinyDlg* dlg : shown)
      for (int id : {1017, IDC_LABEL, IDC_COUNT, IDC_START})
        if (test_support::Text(dlg->GetDlgItem(id)) == "stale") ++stale;
  }
  EXPECT_EQ(stale, 0);
  for (CTinyDlg* dlg : shown) dlg->DestroyWindow();
  host.DestroyWindow();
}
#endif

UINT SetTwentyTexts(LPVOID p) {
  auto* dlg = static_cast<CWnd*>(p);
  for (int i = 1; i <= 20; ++i) dlg->SetDlgItemText(1017, ("worker " + std::to_string(i)).c_str());
  return 0;
}

TEST_F(TinyDialogTest, AFinishedWaitForAWorkerFindsItsTextsInPlace) {
  CTinyDlg dlg;
  ASSERT_TRUE(dlg.Create(IDD_TINY));
  int early = 0, overwritten = 0;
  for (int round = 0; round < kRounds; ++round) {
    CWinThread* t = AfxBeginThread(SetTwentyTexts, &dlg);
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(AfxWaitForThread(t, 20000));
    // What the window shows, not only what a read of it gives.
    if (test_support::Text(dlg.GetDlgItem(1017)) != "worker 20") ++early;
    // The user-interface thread's own text, set after the wait, is the one that stays.
    dlg.SetDlgItemText(1017, "ui");
    test_support::ProcessEvents();
    AfxServeWindowCalls();
    if (test_support::Text(dlg.GetDlgItem(1017)) != "ui") ++overwritten;
  }
  EXPECT_EQ(early, 0);
  EXPECT_EQ(overwritten, 0);
  dlg.DestroyWindow();
}

// Parents that see their edit's EN_CHANGE in the three ways a program can: a message map entry,
// an OnCommand of their own, and an OnCommand in a class that has no message map of its own. Each
// keeps the last text it saw of the edit 1017.
class CSeenBase : public CTinyDlg {
 public:
  std::atomic<int> m_nSeen{0};

 protected:
  void See() {
    BOOL ok = FALSE;
    const UINT n = GetDlgItemInt(1017, &ok, FALSE);
    if (ok) m_nSeen.store(static_cast<int>(n));
  }
};

class CSeenByMap : public CSeenBase {
 protected:
  afx_msg void OnChange() { See(); }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CSeenByMap, CSeenBase)
ON_EN_CHANGE(1017, OnChange)
END_MESSAGE_MAP()

class CSeenByOnCommand : public CSeenBase {
 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
    if (LOWORD(wParam) == 1017 && HIWORD(wParam) == EN_CHANGE) See();
    return CSeenBase::OnCommand(wParam, lParam);
  }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CSeenByOnCommand, CSeenBase)
END_MESSAGE_MAP()

class CSeenWithoutAMap : public CSeenBase {
 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
    if (LOWORD(wParam) == 1017 && HIWORD(wParam) == EN_CHANGE) See();
    return CSeenBase::OnCommand(wParam, lParam);
  }
};

struct Watched {
  CSeenBase* dlg = nullptr;
  std::atomic<int> misses{0};
};

UINT SetAndCheckSeen(LPVOID p) {
  auto* w = static_cast<Watched*>(p);
  for (int i = 1; i <= 20; ++i) {
    if (i % 2 == 0)
      w->dlg->SetDlgItemInt(1017, static_cast<UINT>(i), FALSE);
    else
      w->dlg->GetDlgItem(1017)->SetWindowText(std::to_string(i).c_str());
    if (w->dlg->m_nSeen.load() != i) ++w->misses;
  }
  return 0;
}

TEST_F(TinyDialogTest, AParentsNotificationHandlerHasRunWhenAWorkersTextCallReturns) {
  CSeenByMap byMap;
  CSeenByOnCommand byOnCommand;
  CSeenWithoutAMap withoutAMap;
  const struct {
    const char* how;
    CSeenBase* dlg;
  } cases[] = {{"message map entry", &byMap},
               {"OnCommand", &byOnCommand},
               {"OnCommand, no map of its own", &withoutAMap}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    ASSERT_TRUE(c.dlg->Create(IDD_TINY));
    Watched w;
    w.dlg = c.dlg;
    CWinThread* t = AfxBeginThread(SetAndCheckSeen, &w);
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(AfxWaitForThread(t, 20000));
    EXPECT_EQ(w.misses, 0);
    c.dlg->DestroyWindow();
  }
}

// A dialog that keeps the edit's text as it was when the dialog went.
class CKeepsTextAtDestroy : public CTinyDlg {
 public:
  std::string m_atDestroy;

 protected:
  afx_msg void OnDestroy() {
    char text[32] = "";
    GetDlgItemText(1017, text, sizeof(text));
    m_atDestroy = text;
    CTinyDlg::OnDestroy();
  }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CKeepsTextAtDestroy, CTinyDlg)
ON_WM_DESTROY()
END_MESSAGE_MAP()

TEST_F(TinyDialogTest, AWorkersTextCallAnswersTrueOnlyWhenTheTextReachedTheWindow) {
  const struct {
    const char* name;
    BOOL (*set)(HWND dlg, HWND edit);
    const char* text;
  } calls[] = {
      {"SetDlgItemTextA", [](HWND d, HWND) { return SetDlgItemTextA(d, 1017, "late"); }, "late"},
      {"SetDlgItemInt", [](HWND d, HWND) { return SetDlgItemInt(d, 1017, 77, FALSE); }, "77"},
      {"SetWindowTextA", [](HWND, HWND e) { return SetWindowTextA(e, "late"); }, "late"},
  };
  for (const auto& c : calls) {
    SCOPED_TRACE(c.name);
    CKeepsTextAtDestroy dlg;
    ASSERT_TRUE(dlg.Create(IDD_TINY));
    const HWND hDlg = dlg.m_hWnd, hEdit = dlg.GetDlgItem(1017)->m_hWnd;
    std::atomic<bool> done{false};
    BOOL answer = FALSE;
    std::thread worker([&] {
      answer = c.set(hDlg, hEdit);
      done = true;
    });
    // The UI thread carries out the calls the worker waits for, and nothing else, until the
    // worker has its answer; then the dialog goes.
    while (!done.load()) {
#ifdef _WIN32
      AfxServeWindowCalls();  // which carries out only the messages that other threads send
#else
      bool waited;
      {
        std::lock_guard lock(fw::Waits().m);
        waited = !fw::Waits().calls.empty() && !fw::Waits().calls.front()->isPosted;
      }
      if (waited) AfxServeWindowCalls();
#endif
      std::this_thread::yield();
    }
    worker.join();
    dlg.DestroyWindow();
    EXPECT_EQ(answer, TRUE);
    EXPECT_EQ(dlg.m_atDestroy, c.text);
    // The window is gone: the call says so.
    done = false;
    std::thread late([&] {
      answer = c.set(hDlg, hEdit);
      done = true;
    });
    while (!done.load()) {
      AfxServeWindowCalls();
      std::this_thread::yield();
    }
    late.join();
    // Wine's SetDlgItemInt answers TRUE whatever became of the window, where Windows documents
    // zero for a call that fails.
    const bool wineAnswersTrue =
        test_support::RunningOnWine() && std::string(c.name) == "SetDlgItemInt";
    EXPECT_EQ(answer, wineAnswersTrue ? TRUE : FALSE);
  }
}

}  // namespace
