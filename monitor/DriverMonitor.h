// CDriverMonitor: the one object through which the program talks to the driver. It checks for
// the driver at start-up, holds the table of the four entry points, caches the driver's
// capabilities and counters, and writes one log entry in words for every driver operation.
#pragma once

#include "driver/qrn.h"
#include "log/LogFile.h"
#include "platform/win32.h"

typedef decltype(&QrnGetCapability) PFN_QRN_GET_CAPABILITY;
typedef decltype(&QrnGetStatistic) PFN_QRN_GET_STATISTIC;
typedef decltype(&QrnGetRandomNumber) PFN_QRN_GET_RANDOM_NUMBER;
typedef decltype(&QrnTestRandomGenerator) PFN_QRN_TEST_RANDOM_GENERATOR;

// The entry points a monitor is built with, in the order of its table.
struct QRN_ENTRY_POINTS {
  PFN_QRN_GET_CAPABILITY pfnGetCapability;
  PFN_QRN_GET_STATISTIC pfnGetStatistic;
  PFN_QRN_GET_RANDOM_NUMBER pfnGetRandomNumber;
  PFN_QRN_TEST_RANDOM_GENERATOR pfnTestRandomGenerator;
};

// The four functions of the "Arch.Spec 1.0" interface.
QRN_ENTRY_POINTS QrnExportedEntryPoints();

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

 private:
  // Formats one entry into the log's line buffer and writes it.
  void Log(LPCSTR lpFormat, ...);

  CLogFile& m_log;
};

// The program's one monitor, defined with the other global objects.
extern CDriverMonitor theDriverMonitor;
