// The "Product" page: what the driver monitor knows about the driver, shown read-only when the
// sheet opens. Its apply handling opens the log viewer, and its cancel handling, shared by the
// three pages, ends it.
#pragma once

#include "framework/windows/afxwin.h"

class CDriverPage : public CPropertyPage {
 public:
  CDriverPage();
  ~CDriverPage() override;

 protected:
  void DoDataExchange(CDataExchange* pDX) override;
  BOOL OnInitDialog() override;
  void OnCancel() override;
  BOOL OnApply() override;

  void ShowDriverInfo();

  afx_msg void OnSysCommand(UINT nID, LPARAM lParam);
  afx_msg void OnPaint();
  afx_msg HCURSOR OnQueryDragIcon();

  DECLARE_MESSAGE_MAP()
};
