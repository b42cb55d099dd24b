// CDriverMonitor's logged operations: a random number, the FIPS test and the driver's counters,
// each turned into a BOOL and one log entry per request in words.
#include "monitor/DriverMonitor.h"

BOOL CDriverMonitor::GetRandomNumber() {
  DWORD dwStatus = m_pfnGetRandomNumber(&m_dwLastRandom);
  m_bLastAnswer = dwStatus == QRN_SUCCESS;
  switch (dwStatus) {
    case QRN_SUCCESS:
      Log("%s%u", "Generated random number: ", m_dwLastRandom);
      return TRUE;
    case QRN_ERR_PLATFORM:
      Log("%s",
          "Failed to get random number.\n"
          "Please ensure that the application is running on the supported platform.\n");
      return FALSE;
    case QRN_ERR_DISABLED:
      Log("%s",
          "Failed to get random number.\n"
          "The service has been disabled.\n"
          " Please reboot your system and try running the application again.\n"
          "In case of failure, report the problem to Customer support.\n");
      return FALSE;
    case QRN_ERR_FIPS:
      Log("%s",
          "Failed to get random number.\n"
          "Random Number Generators failed to pass FIPS test.\n"
          "Please reboot your system and try running the application again.\n"
          "In case of repeated failure, report the problem to Customer support.\n");
      return FALSE;
    case QRN_ERR_UNKNOWN:
      Log("%s",
          "Failed to get random number.\n"
          "The function failed for an UNKNOWN reason.\n"
          "Please reboot your system and try running the application again.\n"
          "In case of repeated failure, report the problem to Customer support.\n");
      return FALSE;
    default:
      Log("%s%d\n", "Failed to get Random Number, Error Code = ", static_cast<int>(dwStatus));
      return FALSE;
  }
}

BOOL CDriverMonitor::TestRandomGenerator() {
  DWORD dwStatus = m_pfnTestRandomGenerator();
  m_bLastAnswer = dwStatus == QRN_SUCCESS;
  switch (dwStatus) {
    case QRN_SUCCESS:
      Log("%s", "FIPS Test: All tests Passed\n");
      return TRUE;
    case QRN_ERR_PLATFORM:
      Log("%s",
          "Failed to execute FIPS Test.\n"
          "Please ensure that the application is running on the supported platform.\n");
      return FALSE;
    case QRN_ERR_DISABLED:
      Log("%s",
          "Failed to execute FIPS Test.\n"
          "The service has been disabled.\n"
          "Please reboot your system and try running the application again.\n"
          "In case of failure, report the problem to customer support.\n");
      return FALSE;
    case QRN_ERR_FIPS:
      Log("%s",
          "Failed to execute FIPS Test.\n"
          "Random Number Generator failed to pass FIPS test.\n"
          "Please reboot your system and try running the application again.\n"
          "In case of repeated failure, report the problem to Customer support.\n");
      return FALSE;
    case QRN_ERR_UNKNOWN:
      Log("%s",
          "Failed to execute FIPS Test.\n"
          "The function failed for an UNKNOWN reason.\n"
          "Please reboot your system and try running the application again.\n"
          "In case of repeated failure, report the problem to Customer support.\n");
      return FALSE;
    default:
      Log("%s%d", "Failed to execute FIPS Test. Error Code = ", static_cast<int>(dwStatus));
      return FALSE;
  }
}

BOOL CDriverMonitor::QueryStatistics() {
  // Both counters are asked for before either entry is written.
  DWORD dwFirst = m_pfnGetStatistic(QRN_GETRANDOMNUMBER, &m_nRandomNumberCalls);
  DWORD dwSecond = m_pfnGetStatistic(QRN_TESTRANDOMGENERATOR, &m_nTestCalls);
  BOOL bResult = FALSE;
  m_bLastAnswer = dwFirst == QRN_SUCCESS || dwSecond == QRN_SUCCESS;

  struct Counter {
    DWORD dwStatus;
    LPCSTR lpIndexText;  // the failure text for an unsupported index
  };
  const Counter counters[] = {
      {dwFirst,
       "Failed to update counters.\n"
       "The supplied index value(QRN_GETRANDOMNUMBER) is not supported by this "
       "implementation.\n"},
      {dwSecond,
       "Failed to update counters.\n"
       "The supplied index value(QRN_TESTRANDOMGENERATOR) is not supported by this "
       "implementation.\n"},
  };
  for (const Counter& counter : counters) {
    switch (counter.dwStatus) {
      case QRN_SUCCESS:
        Log("%s", "Function executed and the counters updated successfully.\n");
        bResult = TRUE;
        break;
      case QRN_ERR_INDEX:
        Log("%s", counter.lpIndexText);
        break;
      case QRN_ERR_UNKNOWN:
        Log("%s",
            "Failed to update counters.\n"
            "The function failed for an unspecified reason.\n");
        break;
      default:
        Log("%s%d\n",
            "Failed to update counters, Error Code = ", static_cast<int>(counter.dwStatus));
        break;
    }
  }
  return bResult;
}
