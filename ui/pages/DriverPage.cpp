// The "Product" page: a snapshot of the driver's state, taken afresh each time the sheet opens.
#include "ui/pages/DriverPage.h"

#include <cstdio>

#include "log/viewer/LogViewer.h"
#include "monitor/DriverMonitor.h"
#include "runner/TestThread.h"
#include "ui/res/resource.h"

BEGIN_MESSAGE_MAP(CDriverPage, CPropertyPage)
ON_WM_SYSCOMMAND()
ON_WM_PAINT()
ON_WM_QUERYDRAGICON()
END_MESSAGE_MAP()

CDriverPage::CDriverPage() : CPropertyPage(IDD_PRODUCT) {}

CDriverPage::~CDriverPage() {}

void CDriverPage::DoDataExchange(CDataExchange* pDX) {
  CPropertyPage::DoDataExchange(pDX);
}

BOOL CDriverPage::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  ShowDriverInfo();
  return TRUE;
}

void CDriverPage::ShowDriverInfo() {
  theDriverMonitor.QueryCapabilities();

  if (theDriverMonitor.m_nRngCount != 0) {
    SetDlgItemText(IDC_RNG_DETECTED, "Yes");
    SetDlgItemText(IDC_RNG_TEST_RESULT, theDriverMonitor.m_nRngFipsFailed == 0 ? "Pass" : "Fail");
  } else {
    SetDlgItemText(IDC_RNG_DETECTED, "No");
    SetDlgItemText(IDC_RNG_TEST_RESULT, "N/A");
  }

  SetDlgItemText(IDC_RNG_ENABLED, theDriverMonitor.m_nRngEnabled == 1 ? "Yes" : "No");

  const DWORD dwMajor = theDriverMonitor.m_dwMajorVersion;
  const DWORD dwMinor = theDriverMonitor.m_dwMinorVersion;

  // Presence is checked again for this display rather than taken from start-up.
  if (theDriverMonitor.CheckDriverLoaded()) {
    char szVersion[100];
    // The halves are unsigned 16-bit numbers: 65535 must never read as -1.
    std::snprintf(szVersion, sizeof(szVersion), "%d.%d.%d.%d", static_cast<int>(HIWORD(dwMajor)),
                  static_cast<int>(LOWORD(dwMajor)), static_cast<int>(HIWORD(dwMinor)),
                  static_cast<int>(LOWORD(dwMinor)));
    SetDlgItemText(IDC_DRIVER_VERSION, szVersion);
    SetDlgItemText(IDC_DRIVER_LOADED, "Yes");
  } else {
    SetDlgItemText(IDC_DRIVER_VERSION, "N/A");
    SetDlgItemText(IDC_DRIVER_LOADED, "No");
  }
}

BOOL CDriverPage::OnApply() {
  return LaunchLogViewer(this, g_bTestsRunning.load());
}

void CDriverPage::OnCancel() {
  EndLogViewer(this);
  CPropertyPage::OnCancel();
}

// The three entries below keep the default processing; the page draws nothing of its own.
void CDriverPage::OnSysCommand(UINT nID, LPARAM lParam) {
  CPropertyPage::OnSysCommand(nID, lParam);
}

void CDriverPage::OnPaint() {
  Default();
}

HCURSOR CDriverPage::OnQueryDragIcon() {
  return reinterpret_cast<HCURSOR>(Default());
}
