// The "About Probix" page shows its template unchanged; only the shared cancel handling is its own.
#include "ui/pages/AboutBox.h"

#include "log/viewer/LogViewer.h"
#include "ui/res/resource.h"

IMPLEMENT_DYNCREATE(CAboutBox, CPropertyPage)

BEGIN_MESSAGE_MAP(CAboutBox, CPropertyPage)
END_MESSAGE_MAP()

CAboutBox::CAboutBox() : CPropertyPage(IDD_ABOUT) {}

CAboutBox::~CAboutBox() {}

void CAboutBox::DoDataExchange(CDataExchange* pDX) {
  CPropertyPage::DoDataExchange(pDX);
}

void CAboutBox::OnCancel() {
  EndLogViewer(this);
  CPropertyPage::OnCancel();
}
