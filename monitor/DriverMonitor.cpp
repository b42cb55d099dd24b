// CDriverMonitor: construction, the presence check and the capability query.
#include "monitor/DriverMonitor.h"

#include <cstdarg>

#include "driver/DeviceOpen.h"
#include "log/LogGuard.h"

QRN_ENTRY_POINTS QrnExportedEntryPoints() {
  return {&QrnGetCapability, &QrnGetStatistic, &QrnGetRandomNumber, &QrnTestRandomGenerator};
}

CDriverMonitor::CDriverMonitor(CLogFile& log, const QRN_ENTRY_POINTS& entryPoints)
    : m_bReady(TRUE),
      m_hDevice(INVALID_HANDLE_VALUE),
      m_pfnGetCapability(nullptr),
      m_pfnGetStatistic(nullptr),
      m_pfnGetRandomNumber(nullptr),
      m_pfnTestRandomGenerator(nullptr),
      m_nRngCount(0),
      m_nRngEnabled(0),
      m_nRngFipsFailed(0),
      m_dwMajorVersion(0),
      m_dwMinorVersion(0),
      m_nRandomNumberCalls(0),
      m_nTestCalls(0),
      m_log(log) {
  // Built during static construction, where nothing would catch a file error: a failed write
  // stops the logging, never the start-up.
  GuardLog(m_log, [this] {
    m_log.WriteHeader();
    m_log.WriteDateLine();
  });

  BOOL bLoaded = CheckDriverLoaded();
  if (!bLoaded) {
    GuardLog(m_log, [this] {
      m_log.WriteHeader();
      Log("%s", "Vantrel Security Driver not started");
    });
  }

  m_pfnGetCapability = entryPoints.pfnGetCapability;
  m_pfnGetStatistic = entryPoints.pfnGetStatistic;
  m_pfnGetRandomNumber = entryPoints.pfnGetRandomNumber;
  m_pfnTestRandomGenerator = entryPoints.pfnTestRandomGenerator;
  if (m_pfnGetCapability != nullptr && m_pfnGetStatistic != nullptr &&
      m_pfnGetRandomNumber != nullptr && m_pfnTestRandomGenerator != nullptr) {
    m_bReady = TRUE;
  } else {
    GuardLog(m_log, [this] {
      m_log.WriteHeader();
      Log("%s", "Failed to get 'Arch.Spec 1.0' Function Pointers");
    });
    m_bReady = FALSE;
  }

  GuardLog(m_log, [this] { Log("%s", "Probix Initialization Completed"); });
}

void CDriverMonitor::Log(LPCSTR lpFormat, ...) {
  va_list args;
  va_start(args, lpFormat);
  wvsprintfA(m_log.m_szLine, lpFormat, args);
  va_end(args);
  m_log.WriteLine();
}

BOOL CDriverMonitor::CheckDriverLoaded() {
  qrn::SystemClass cls;
  if (!qrn::GetSystemClass(&cls)) return FALSE;
  qrn::DeviceOpenParams params;
  if (!qrn::GetPresenceCheckOpenParams(cls, &params)) return FALSE;
  m_hDevice = qrn::OpenDevice(params);
  if (m_hDevice == INVALID_HANDLE_VALUE) return FALSE;
  CloseHandle(m_hDevice);
  return TRUE;
}

BOOL CDriverMonitor::QueryCapabilities() {
  struct Capability {
    DWORD dwIndex;
    DWORD* pField;
    LPCSTR lpMessage;
  };
  const Capability capabilities[] = {
      {QRN_CAP_MAJOR_VERSION, &m_dwMajorVersion,
       "Failed to get Driver Major Version, Error code = "},
      {QRN_CAP_MINOR_VERSION, &m_dwMinorVersion,
       "Failed to get Driver Minor Version, Error code = "},
      {QRN_CAP_RNG_COUNT, &m_nRngCount,
       "Failed to get information on Number of RNGs supported, Error code = "},
      {QRN_CAP_RNG_FIPS_FAILED, &m_nRngFipsFailed,
       "Failed to get information on number of RNGs that failed FIPS test, Error code = "},
      {QRN_CAP_RNG_ENABLED, &m_nRngEnabled,
       "Failed to get information on RNG's enabled status, Error code = "},
  };
  for (const Capability& capability : capabilities) {
    DWORD dwStatus = m_pfnGetCapability(capability.dwIndex, capability.pField);
    if (dwStatus != QRN_SUCCESS) Log("%s%d", capability.lpMessage, static_cast<int>(dwStatus));
  }
  return TRUE;
}
