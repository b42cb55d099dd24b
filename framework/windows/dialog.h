// CDialog: a window built from a dialog template of the program's compiled resources (controls
// placed in dialog units of the template's font), with the keyboard of a Windows dialog; and the
// data exchange between a dialog's controls and its fields (CDataExchange, DDX_Text,
// DDV_MinMaxInt).
#pragma once

#include "framework/windows/wnd.h"

class CDialog : public CWnd {
  DECLARE_DYNAMIC(CDialog)

 public:
  CDialog();
  explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
  ~CDialog() override;

  // Runs the dialog modally; the result is what EndDialog was given (IDOK, IDCANCEL, ...), or -1
  // when the template cannot be found.
  virtual INT_PTR DoModal();
  // Creates the dialog without a modal loop (shown when the template has WS_VISIBLE).
  BOOL Create(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
  void EndDialog(int nResult);

  // First display: the controls exist; the default runs UpdateData(FALSE) and returns TRUE, which
  // puts the focus on the first tab stop.
  virtual BOOL OnInitDialog();

  void NextDlgCtrl() const;
  void PrevDlgCtrl() const;
  void GotoDlgCtrl(CWnd* pWndCtrl);
  void SetDefID(UINT nID);
  DWORD GetDefID() const;  // MAKELONG(id, DC_HASDEFID), or 0

  UINT m_nIDHelp;

 protected:
  virtual void OnOK();      // UpdateData(TRUE), then EndDialog(IDOK) when it succeeded
  virtual void OnCancel();  // EndDialog(IDCANCEL)
  BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;
  // WM_INITDIALOG goes to OnInitDialog; everything else as for any window.
  BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;

  UINT m_nIDTemplate;
  CWnd* m_pParentWnd;

  DECLARE_MESSAGE_MAP()

  friend class CWndAccess;
};

// The context of one exchange: the direction and the last control prepared, to which the focus
// goes when the exchange fails.
class CDataExchange {
 public:
  CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate);

  BOOL m_bSaveAndValidate;  // TRUE: from the controls to the fields, with validation
  CWnd* m_pDlgWnd;

  HWND PrepareCtrl(int nIDC);      // the control's window (an exchange failure when missing)
  HWND PrepareEditCtrl(int nIDC);  // the same, and remembers that it is an edit
  // Ends the exchange as failed: the focus goes to the last control prepared (an edit gets its
  // whole text selected), and UpdateData returns FALSE.
  [[noreturn]] void Fail();

  UINT m_idLastControl;
  BOOL m_bEditLastControl;
};

// int <-> edit text. From the control: at most 31 characters are read; leading and trailing blanks
// and tabs are allowed around an optionally signed decimal number; anything else is "Please enter
// an integer." and leaves value unchanged. A number that converts is stored before any validation.
void DDX_Text(CDataExchange* pDX, int nIDC, int& value);
// Only when saving: a value outside minVal..maxVal is "Please enter an integer between %1 and %2.".
void DDV_MinMaxInt(CDataExchange* pDX, int value, int minVal, int maxVal);
// Check box state <-> int (0, 1, 2).
void DDX_Check(CDataExchange* pDX, int nIDC, int& value);
