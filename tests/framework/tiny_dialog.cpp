// The message map of the tests' tiny dialog.
#include "tests/framework/tiny_dialog.h"

BEGIN_MESSAGE_MAP(CTinyDlg, CDialog)
ON_BN_CLICKED(IDC_ONCE, OnMode)
ON_BN_CLICKED(IDC_REPEAT, OnMode)
ON_BN_CLICKED(IDC_CONTINUOUS, OnMode)
ON_BN_CLICKED(IDC_START, OnStart)
ON_BN_CLICKED(IDC_STOP, OnStop)
ON_BN_CLICKED(IDC_CLEAR, OnClear)
ON_BN_CLICKED(IDC_FAST, OnFast)
ON_EN_CHANGE(IDC_COUNT, OnChangeCount)
END_MESSAGE_MAP()
