// An executable that exports the entry points as the probix executable does, so that the
// export list of such an executable can be checked without the whole program.
#include "driver/qrn.h"

int main() {
  uint32_t value = 0;
  return QrnGetCapability(0, &value) == QRN_ERR_INDEX ? 0 : 1;
}
