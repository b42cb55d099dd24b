// The main sheet: caption, the three pages in tab order, and centring on the screen.
#include "ui/sheet/ModalShapePropSheet.h"

// The run-time class names CPropertySheet as the base, as the sheet is one to the rest.
IMPLEMENT_DYNAMIC(CModalShapePropSheet, CPropertySheet)

BEGIN_MESSAGE_MAP(CModalShapePropSheet, CPropertySheet)
END_MESSAGE_MAP()

CModalShapePropSheet::CModalShapePropSheet()
    : CRelabelPropSheet("Vantrel Security Driver Probix Application", nullptr, 0) {
  AddPage(&m_driverPage);
  AddPage(&m_runTestPage);
  AddPage(&m_aboutPage);
}

CModalShapePropSheet::~CModalShapePropSheet() {}

BOOL CModalShapePropSheet::OnInitDialog() {
  CRelabelPropSheet::OnInitDialog();
  CenterWindow();
  return TRUE;
}
