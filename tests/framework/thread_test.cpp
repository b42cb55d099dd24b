// Worker threads and windows: a worker that sets dialog items and enables buttons while the UI
// thread waits for it (served, no deadlock), windows destroyed under a running worker, a page
// that stops and waits for its worker when its window goes, message boxes from a worker, and the
// thread that cannot be created. A worker's text is posted: the worker reads back what it set,
// and one that sets texts without pause neither starves the UI thread nor loses its last value.
#ifndef _WIN32
#include <QEventLoop>
#include <QTimer>
#endif
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>

#ifndef _WIN32
#include "framework/windows/private/waits.h"
#endif
#include "tests/framework/tiny_dialog.h"

namespace {

struct Params {
  CWnd* page = nullptr;
  CWnd* button = nullptr;
  HANDLE hStop = nullptr;
  int steps = 0;  // steps to make; 0: until stopped
  std::atomic<int> made{0};
};

UINT Updater(LPVOID p) {
  auto* params = static_cast<Params*>(p);
  for (int i = 1; params->steps == 0 || i <= params->steps; ++i) {
    params->page->SetDlgItemInt(1017, static_cast<UINT>(i), FALSE);
    params->button->EnableWindow(i % 2 == 0);
    params->made = i;
    if (params->hStop != nullptr && WaitForSingleObject(params->hStop, 0) == WAIT_OBJECT_0) break;
  }
  return 0;
}

TEST_F(TinyDialogTest, WorkerSetsItemsWhileTheUiThreadWaitsForIt) {
  CTinyDlg dlg;
  ASSERT_TRUE(dlg.Create(IDD_TINY));
  Params p;
  p.page = &dlg;
  p.button = dlg.GetDlgItem(IDC_STOP);
  p.steps = 300;
  CWinThread* t = AfxBeginThread(Updater, &p);
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(AfxWaitForThread(t, 20000));
  EXPECT_EQ(p.made, 300);
  EXPECT_EQ(test_support::Text(dlg.GetDlgItem(1017)), "300");
  EXPECT_TRUE(dlg.GetDlgItem(IDC_STOP)->IsWindowEnabled());
  // The object deleted itself; waiting for it again returns at once.
  EXPECT_TRUE(AfxWaitForThread(t, 0));
  dlg.DestroyWindow();
}

TEST_F(TinyDialogTest, WindowDestroyedUnderARunningWorker) {
  CTinyDlg dlg;
  ASSERT_TRUE(dlg.Create(IDD_TINY));
  Params p;
  p.page = &dlg;
  p.button = dlg.GetDlgItem(IDC_STOP);
  p.hStop = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  CWinThread* t = AfxBeginThread(Updater, &p);
  ASSERT_NE(t, nullptr);
  while (p.made < 20) AfxWaitForThread(t, 5);
  dlg.DestroyWindow();  // the worker's calls now return without touching anything
  const int after = p.made;
  for (int i = 0; i < 4000 && p.made <= after + 5; ++i) AfxWaitForThread(t, 5);
  EXPECT_GT(p.made, after + 5);  // it was not held up
  SetEvent(p.hStop);
  EXPECT_TRUE(AfxWaitForThread(t, 20000));
  CloseHandle(p.hStop);
}

// A page that runs a worker, and on the destruction of its window stops it and waits for it.
class CWorkerPage : public CPropertyPage {
 public:
  CWorkerPage() : CPropertyPage(IDD_TINY) {
    m_params.hStop = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  }
  ~CWorkerPage() override { CloseHandle(m_params.hStop); }
  Params m_params;
  CWinThread* m_pThread = nullptr;
  bool m_bWaited = false;

  void Start() {
    m_params.page = this;
    m_params.button = GetDlgItem(IDC_START);
    m_pThread = AfxBeginThread(Updater, &m_params);
  }

 protected:
  afx_msg void OnDestroy() {
    SetEvent(m_params.hStop);
    m_bWaited = AfxWaitForThread(m_pThread, 20000) != FALSE;
    CPropertyPage::OnDestroy();
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CWorkerPage, CPropertyPage)
ON_WM_DESTROY()
END_MESSAGE_MAP()

TEST_F(TinyDialogTest, ClosingTheSheetDuringARunStopsAndWaitsForTheWorker) {
  CWorkerPage page;
  CPropertySheet sheet("Run");
  sheet.AddPage(&page);
  test_support::OnNextModal([&](CWnd* w) {
    page.Start();
    ASSERT_NE(page.m_pThread, nullptr);
    while (page.m_params.made < 10) AfxWaitForThread(page.m_pThread, 5);
    test_support::PressKey(w, VK_ESCAPE);
  });
  EXPECT_EQ(sheet.DoModal(), IDCANCEL);
  EXPECT_TRUE(page.m_bWaited);
  EXPECT_GE(page.m_params.made, 10);
}

struct ReadBack {
  CWnd* dlg = nullptr;
  int count = 0;
  std::atomic<int> mismatches{0};
};

UINT SetAndReadBack(LPVOID p) {
  auto* r = static_cast<ReadBack*>(p);
  for (int i = 1; i <= r->count; ++i) {
    std::string text = "v";
    text += std::to_string(i);
    r->dlg->SetDlgItemText(1017, text.c_str());
    r->dlg->SetDlgItemText(IDC_LABEL, text.c_str());
    char got[32] = "";
    r->dlg->GetDlgItemText(1017, got, sizeof(got));
    if (text != got) ++r->mismatches;
  }
  return 0;
}

TEST_F(TinyDialogTest, AWorkerReadsBackTheTextItHasJustSet) {
  CTinyDlg dlg;
  ASSERT_TRUE(dlg.Create(IDD_TINY));
  ReadBack r;
  r.dlg = &dlg;
  r.count = 200;
  CWinThread* t = AfxBeginThread(SetAndReadBack, &r);
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(AfxWaitForThread(t, 20000));
  EXPECT_EQ(r.mismatches, 0);
  // The label's last text was posted after the worker's last read: it is in place once the
  // worker has been waited for.
  EXPECT_EQ(test_support::Text(dlg.GetDlgItem(IDC_LABEL)), "v200");
  dlg.DestroyWindow();
}

// Linux only: the Qt backend's queue of posted texts (on Windows a worker's window call is a sent
// message); a box from a worker (Windows' MessageBoxA shows it on the thread that calls it); and
// the Linux platform's switch that fails CreateThread.
#ifndef _WIN32
TEST_F(TinyDialogTest, AWorkerThatSetsTextsWithoutPauseLeavesTheUiThreadItsEvents) {
  CTinyDlg dlg;
  ASSERT_TRUE(dlg.Create(IDD_TINY));
  Params p;
  p.page = &dlg;
  p.steps = 20000;
  CWinThread* t = AfxBeginThread(
      [](LPVOID pv) -> UINT {
        auto* params = static_cast<Params*>(pv);
        for (int i = 1; i <= params->steps; ++i) {
          params->page->SetDlgItemInt(1017, static_cast<UINT>(i), FALSE);
          params->made = i;
        }
        return 0;
      },
      &p);
  ASSERT_NE(t, nullptr);
  // The UI thread's own timer keeps firing while the worker floods it with texts, and the texts
  // waiting stay a bounded few (each holds its own copy).
  int ticksDuringFlood = 0;
  size_t mostWaiting = 0;
  QEventLoop loop;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] {
    if (p.made < p.steps) ++ticksDuringFlood;
    {
      std::lock_guard lock(fw::Waits().m);
      mostWaiting = std::max(mostWaiting, fw::Waits().calls.size());
    }
    if (AfxWaitForThread(t, 0)) loop.quit();
  });
  tick.start(2);
  loop.exec();
  EXPECT_GT(ticksDuringFlood, 0);
  EXPECT_LE(mostWaiting, 300u);
  QTimer::singleShot(100, &loop, &QEventLoop::quit);
  tick.stop();
  loop.exec();
  EXPECT_EQ(test_support::Text(dlg.GetDlgItem(1017)), "20000");
  dlg.DestroyWindow();
}

UINT AskFromWorker(LPVOID p) {
  *static_cast<int*>(p) = ::MessageBoxA(nullptr, "From the worker", "W", MB_OKCANCEL);
  return 0;
}

TEST_F(TinyDialogTest, MessageBoxFromAWorkerIsShownOnTheUiThread) {
  int answer = 0;
  std::atomic<bool> onUi{false};
  const DWORD uiThread = GetCurrentThreadId();
  boxes.SetHandler([&](const test_support::MessageBoxCall&) {
    onUi = GetCurrentThreadId() == uiThread;
    return IDCANCEL;
  });
  CWinThread* t = AfxBeginThread(AskFromWorker, &answer);
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(AfxWaitForThread(t, 20000));
  EXPECT_EQ(answer, IDCANCEL);
  EXPECT_TRUE(onUi);
  ASSERT_EQ(boxes.Count(), 1u);
  EXPECT_EQ(boxes.Calls()[0].text, "From the worker");
}

TEST_F(TinyDialogTest, ThreadThatCannotBeCreatedIsNull) {
  ::setenv("WIN32_CREATETHREAD", "fail", 1);
  int answer = 0;
  CWinThread* t = AfxBeginThread(AskFromWorker, &answer);
  ::unsetenv("WIN32_CREATETHREAD");
  EXPECT_EQ(t, nullptr);
  EXPECT_EQ(boxes.Count(), 0u);
}

#endif

}  // namespace
