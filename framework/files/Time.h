// CTime: a point in time in whole seconds, converted to local time for its parts and for Format.
#pragma once

#include <compare>
#include <ctime>
#include <string>

#include "platform/win32.h"

class CTime {
 public:
  CTime() : m_time(0) {}
  CTime(std::time_t time) : m_time(time) {}  // NOLINT: converts like the framework's
  // A local date and time; nDST < 0 lets the library decide whether daylight saving applies.
  CTime(int nYear, int nMonth, int nDay, int nHour, int nMin, int nSec, int nDST = -1);

  // Now, in whole seconds (from the clock of clock.h when a test binary set one).
  static CTime GetCurrentTime();

  std::time_t GetTime() const { return m_time; }
  // The local time broken into parts, in *ptm; returns ptm, or nullptr when it cannot be had.
  struct tm* GetLocalTm(struct tm* ptm) const;
  int GetYear() const;
  int GetMonth() const;  // 1 to 12
  int GetDay() const;    // 1 to 31
  int GetHour() const;   // 0 to 23
  int GetMinute() const;
  int GetSecond() const;
  int GetDayOfWeek() const;  // 1 (Sunday) to 7

  // The local time formatted by the strftime rules of the "C" locale, whatever locale the process
  // runs in; at most 127 characters, and empty when the result does not fit.
  std::string Format(LPCSTR pFormat) const;

  friend bool operator==(const CTime&, const CTime&) = default;
  friend auto operator<=>(const CTime&, const CTime&) = default;

 private:
  std::time_t m_time;
};
