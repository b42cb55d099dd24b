// The null table of entry points: four functions that answer as a driver that is never reached.
#include "monitor/DriverMonitor.h"

namespace {

uint32_t NullIndexed(uint32_t /*index*/, uint32_t* out) {
  if (out != nullptr) *out = 0;
  return QRN_ERR_UNKNOWN;
}

uint32_t NullRandomNumber(uint32_t* out) {
  if (out != nullptr) *out = 0;
  return QRN_ERR_UNKNOWN;
}

uint32_t NullTest() {
  return QRN_ERR_UNKNOWN;
}

}  // namespace

QRN_ENTRY_POINTS QrnNullEntryPoints() {
  return {&NullIndexed, &NullIndexed, &NullRandomNumber, &NullTest};
}
