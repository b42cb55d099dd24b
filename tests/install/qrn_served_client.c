/* A C program built against the installed libqrn alone (qrn.h and pkg-config qrn), run against a
 * daemon that serves one enabled RNG. Prints each answer; exits 0 when every one is as expected. */
#include <stdio.h>

#include "qrn.h"

static int failures = 0;

static void expect(const char* what, uint32_t got, uint32_t want) {
  printf("%s = %u\n", what, (unsigned)got);
  if (got != want) {
    fprintf(stderr, "%s: got %u, expected %u\n", what, (unsigned)got, (unsigned)want);
    ++failures;
  }
}

int main(void) {
  uint32_t value = 0;
  expect("QrnGetCapability(RNG_COUNT)", QrnGetCapability(QRN_CAP_RNG_COUNT, &value), QRN_SUCCESS);
  expect("RNG count", value, 1);
  expect("QrnGetCapability(RNG_ENABLED)", QrnGetCapability(QRN_CAP_RNG_ENABLED, &value),
         QRN_SUCCESS);
  expect("RNG enabled", value, 1);
  expect("QrnGetRandomNumber", QrnGetRandomNumber(&value), QRN_SUCCESS);
  expect("QrnGetStatistic(GETRANDOMNUMBER)", QrnGetStatistic(QRN_GETRANDOMNUMBER, &value),
         QRN_SUCCESS);
  expect("random-number requests", value, 1);
  expect("QrnGetCapability(6)", QrnGetCapability(6, &value), QRN_ERR_INDEX);
  return failures == 0 ? 0 : 1;
}
