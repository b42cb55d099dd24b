// The program's main window: the relabelled sheet with its three pages, held by value.
#pragma once

#include "runner/RunTest.h"
#include "ui/pages/AboutBox.h"
#include "ui/pages/DriverPage.h"
#include "ui/sheet/RelabelPropSheet.h"

class CModalShapePropSheet : public CRelabelPropSheet {
  DECLARE_DYNAMIC(CModalShapePropSheet)

 public:
  CModalShapePropSheet();
  ~CModalShapePropSheet() override;

  BOOL OnInitDialog() override;

  CDriverPage m_driverPage;
  CRunTest m_runTestPage;
  CAboutBox m_aboutPage;

 protected:
  DECLARE_MESSAGE_MAP()
};
