// The "About Probix" page: the program's icon, name, version and the maker's notice.
#pragma once

#include "framework/windows/afxwin.h"

class CAboutBox : public CPropertyPage {
  DECLARE_DYNCREATE(CAboutBox)

 public:
  CAboutBox();
  ~CAboutBox() override;

 protected:
  void DoDataExchange(CDataExchange* pDX) override;
  void OnCancel() override;

  DECLARE_MESSAGE_MAP()
};
