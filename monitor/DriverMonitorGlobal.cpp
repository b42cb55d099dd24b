// The program's monitor logs to the program's log and uses the exported entry points. Kept apart
// so that a test binary with a monitor of its own needs no theLogFile.
#include "log/LogFile.h"
#include "monitor/DriverMonitor.h"

CDriverMonitor::CDriverMonitor() : CDriverMonitor(theLogFile, QrnExportedEntryPoints()) {}
