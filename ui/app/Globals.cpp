// The program's three global objects, in the one order that works: the log must be open before
// the driver monitor writes to it, and both must exist before the application initialises.
// Kept in one file because only within a file is the order of construction certain.
#include "log/LogFile.h"
#include "monitor/DriverMonitor.h"
#include "ui/app/MainApp.h"

CMainApp theApp;
CLogFile theLogFile;
CDriverMonitor theDriverMonitor;
