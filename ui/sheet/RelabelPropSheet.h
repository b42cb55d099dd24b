// A property sheet with the program's own buttons: Cancel reads "OK", Apply is the always
// available "Log File", and the sheet's OK button is left out of sight below the others.
#pragma once

#include "framework/windows/afxwin.h"

class CRelabelPropSheet : public CPropertySheet {
 public:
  CRelabelPropSheet(LPCSTR pszCaption, CWnd* pParentWnd = nullptr, UINT iSelectPage = 0);
  ~CRelabelPropSheet() override;

  BOOL OnInitDialog() override;
};
