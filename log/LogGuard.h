// GuardLog: a boundary for code that logs where nothing would catch an exception (static
// construction, exit, a worker thread). An exception leaving fn is swallowed instead of ending the
// program; when it is a file error, logging stops: the log's stream is closed, so that later
// writes are dropped, until the next OpenLog.
#pragma once

#include <exception>
#include <optional>
#include <utility>

#include "log/LogFile.h"

// TRUE when fn returned normally. When pError is given and still empty, a file error that
// stopped the logging is kept there, so that the caller can act on the first one.
template <class Fn>
BOOL GuardLog(CLogFile& log, Fn&& fn, std::optional<CFileException>* pError = nullptr) noexcept {
  try {
    std::forward<Fn>(fn)();
    return TRUE;
  } catch (CFileException& e) {
    log.Abort();
    if (pError != nullptr && !*pError) pError->emplace(e);
  } catch (CException&) {
  } catch (std::exception&) {
  }
  return FALSE;
}
