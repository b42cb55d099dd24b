// CDriverMonitor: the one object through which the program talks to the driver. It checks for
// the driver at start-up, holds the table of the four entry points, caches the driver's
// capabilities and counters, and writes one log entry in words for every driver operation.
#pragma once

#include <cstddef>

#include "driver/qrn.h"
#include "log/LogFile.h"
#include "platform/win32.h"

// The four slots' types are the declarations of qrn.h itself, so that a change to one of the
// functions there changes the table with it.
typedef decltype(&QrnGetCapability) PFN_QRN_GET_CAPABILITY;
typedef decltype(&QrnGetStatistic) PFN_QRN_GET_STATISTIC;
typedef decltype(&QrnGetRandomNumber) PFN_QRN_GET_RANDOM_NUMBER;
typedef decltype(&QrnTestRandomGenerator) PFN_QRN_TEST_RANDOM_GENERATOR;

// The table of entry points a monitor is built with, in the order of its slots. The program's
// table holds the four exported functions (QrnExportedEntryPoints); a test may hand a monitor a
// table of its own, and QrnNullEntryPoints gives one that reaches no driver at all. Any table
// must keep the contract below, which is the one the exported functions keep.
//
// Common to all four:
//   - Each call is at most one request to the driver and waits for its answer: it blocks for as
//     long as the driver takes to answer. The first call in a process also opens the device,
//     under the named mutex "OpxInitMutex" that orders the opening across processes, and may wait
//     for another process's opening; a device that cannot be reached gives QRN_ERR_UNKNOWN at
//     once, and the next call tries to open it again.
//   - Any thread may call, also two at once; the monitor itself keeps to one caller at a time
//     because its log line buffer is shared.
//   - Never an exception, never the system's own error codes: the result is one of the QRN_
//     status codes. On any status but QRN_SUCCESS, 0 is stored through a non-null out.
//
// pfnGetCapability(index, out): one of the driver's capabilities into *out.
//   index QRN_CAP_MAJOR_VERSION .. QRN_CAP_RNG_ENABLED (1 to 5); out may be null.
//   QRN_SUCCESS       *out holds the value.
//   QRN_ERR_INDEX     index outside 1 to 5 (no request is sent), or the driver does not support
//                     it; also for a bad index with a null out, where nothing is stored.
//   QRN_ERR_UNKNOWN   the driver was not reached, failed the request, or out was null.
// pfnGetStatistic(index, out): one of the driver's totals since it started, into *out.
//   index QRN_GETRANDOMNUMBER or QRN_TESTRANDOMGENERATOR (1 or 2); out may be null.
//   The statuses mean what they mean for pfnGetCapability, for the indices 1 and 2.
// pfnGetRandomNumber(out): one 32-bit random number into *out.
//   out must not be null: a null out gives QRN_ERR_UNKNOWN without opening or asking the device.
//   QRN_SUCCESS       *out holds the number.
//   QRN_ERR_PLATFORM  not running on the supported platform.
//   QRN_ERR_DISABLED  the service has been disabled.
//   QRN_ERR_FIPS      the generator failed to pass the FIPS test and serves no numbers.
//   QRN_ERR_UNKNOWN   the driver was not reached or failed for another reason.
// pfnTestRandomGenerator(): has the driver run its FIPS test on fresh output of the generator.
//   QRN_SUCCESS       the test passed.
//   QRN_ERR_FIPS      the test ran and failed.
//   QRN_ERR_PLATFORM, QRN_ERR_DISABLED, QRN_ERR_UNKNOWN as for pfnGetRandomNumber.
struct QRN_ENTRY_POINTS {
  PFN_QRN_GET_CAPABILITY pfnGetCapability;
  PFN_QRN_GET_STATISTIC pfnGetStatistic;
  PFN_QRN_GET_RANDOM_NUMBER pfnGetRandomNumber;
  PFN_QRN_TEST_RANDOM_GENERATOR pfnTestRandomGenerator;
};
static_assert(offsetof(QRN_ENTRY_POINTS, pfnGetCapability) == 0 * sizeof(void*) &&
              offsetof(QRN_ENTRY_POINTS, pfnGetStatistic) == 1 * sizeof(void*) &&
              offsetof(QRN_ENTRY_POINTS, pfnGetRandomNumber) == 2 * sizeof(void*) &&
              offsetof(QRN_ENTRY_POINTS, pfnTestRandomGenerator) == 3 * sizeof(void*) &&
              sizeof(QRN_ENTRY_POINTS) == 4 * sizeof(void*));

// The four functions of the "Arch.Spec 1.0" interface.
QRN_ENTRY_POINTS QrnExportedEntryPoints();

// A complete table that reaches no driver: every call answers QRN_ERR_UNKNOWN at once, stores 0
// through a non-null out and blocks on nothing. For a monitor that must not touch the device.
QRN_ENTRY_POINTS QrnNullEntryPoints();

class CDriverMonitor {
 public:
  // The program's monitor: logs to theLogFile and uses the exported entry points.
  CDriverMonitor();
  // A monitor that logs to log and takes its table from entryPoints. The log must outlive it.
  CDriverMonitor(CLogFile& log, const QRN_ENTRY_POINTS& entryPoints);
  CDriverMonitor(const CDriverMonitor&) = delete;
  CDriverMonitor& operator=(const CDriverMonitor&) = delete;

  // TRUE when the device could be opened just now; the handle is closed again at once.
  BOOL CheckDriverLoaded();
  // Reads the five capabilities into their fields, logging each that fails; always TRUE.
  BOOL QueryCapabilities();
  // Reads the driver's two counters; TRUE when at least one was read.
  BOOL QueryStatistics();
  // Obtains one random number into m_dwLastRandom; TRUE on success.
  BOOL GetRandomNumber();
  // Has the driver run its FIPS test; TRUE when it passed.
  BOOL TestRandomGenerator();

  BOOL m_bReady;     // the entry-point table is complete
  HANDLE m_hDevice;  // the presence check's handle, closed before the check returns
  PFN_QRN_GET_CAPABILITY m_pfnGetCapability;
  PFN_QRN_GET_STATISTIC m_pfnGetStatistic;
  PFN_QRN_GET_RANDOM_NUMBER m_pfnGetRandomNumber;
  PFN_QRN_TEST_RANDOM_GENERATOR m_pfnTestRandomGenerator;
  DWORD m_nRngCount;           // capability 3: RNGs supported
  DWORD m_nRngEnabled;         // capability 5: enabled status
  DWORD m_nRngFipsFailed;      // capability 4: RNGs that failed the FIPS test
  DWORD m_dwMajorVersion;      // capability 1
  DWORD m_dwMinorVersion;      // capability 2
  DWORD m_nRandomNumberCalls;  // statistic 1: the driver's random-number requests
  DWORD m_nTestCalls;          // statistic 2: the driver's FIPS-test requests
  DWORD m_dwLastRandom = 0;    // the last random number obtained
  // The result of the latest GetRandomNumber, TestRandomGenerator or QueryStatistics, set from
  // the driver's answer before its log entry is written: a caller whose log write failed still
  // learns whether the driver served.
  BOOL m_bLastAnswer = FALSE;

 private:
  // Formats one entry into the log's line buffer and writes it.
  void Log(LPCSTR lpFormat, ...);

  CLogFile& m_log;
};

// The program's one monitor, defined with the other global objects.
extern CDriverMonitor theDriverMonitor;
