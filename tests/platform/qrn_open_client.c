/* A program of its own on libqrn alone: asks the device for one random number and prints the
 * status and the number, "STATUS VALUE". The multi-process tests start it beside a program on the
 * platform that holds the named mutex the opening of the device waits for. */
#include <stdio.h>

#include "qrn.h"

int main(void) {
  uint32_t value = 0;
  uint32_t status = QrnGetRandomNumber(&value);
  printf("%u %u\n", (unsigned)status, (unsigned)value);
  return 0;
}
