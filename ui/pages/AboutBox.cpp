// The "About Probix" page shows its template unchanged; only the shared cancel handling is its own.
#include "ui/pages/AboutBox.h"

#include "log/viewer/LogViewer.h"
#include "ui/res/resource.h"

IMPLEMENT_DYNCREATE(CAboutBox, CPropertyPage)

// An empty map leaves the map macros' class typedef unused.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-local-typedefs"
BEGIN_MESSAGE_MAP(CAboutBox, CPropertyPage)
END_MESSAGE_MAP()
#pragma GCC diagnostic pop

CAboutBox::CAboutBox() : CPropertyPage(IDD_ABOUT) {}

CAboutBox::~CAboutBox() {}

void CAboutBox::DoDataExchange(CDataExchange* pDX) {
  CPropertyPage::DoDataExchange(pDX);
}

void CAboutBox::OnCancel() {
  EndLogViewer(this);
  CPropertyPage::OnCancel();
}
