// GuardLog: a boundary for code that logs where nothing would catch an exception (static
// construction, exit, a worker thread). An exception leaving fn is swallowed instead of ending the
// program; when it is a file error, logging stops: the log's stream is closed, so that later
// writes are dropped, until the next OpenLog.
#pragma once

#include <exception>
#include <utility>

#include "log/LogFile.h"

// TRUE when fn returned normally.
template <class Fn>
BOOL GuardLog(CLogFile& log, Fn&& fn) noexcept {
  try {
    std::forward<Fn>(fn)();
    return TRUE;
  } catch (CFileException&) {
    log.Abort();
  } catch (CException&) {
  } catch (std::exception&) {
  }
  return FALSE;
}
