// The application object of the framework's test binary.
#include "tests/framework/fixture.h"

BEGIN_MESSAGE_MAP(CTestApp, CWinApp)
ON_COMMAND(ID_HELP, OnHelp)
END_MESSAGE_MAP()

CTestApp theTestApp;
