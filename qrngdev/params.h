/* The driver's options, the values of the Parameters key under its service entry
 * (HKLM\System\CurrentControlSet\Services\qrngdev\Parameters), read once when it loads:
 *   Disabled  REG_DWORD  non-zero: the RNG is served as disabled
 *   NoRng     REG_DWORD  non-zero: the device has no RNG
 *   Source    REG_SZ     "auto" (RDSEED, else RDRAND, else none; the default), "rdseed",
 *                        "rdrand", "stuck" (one word over and over) or "file:PATH" (the
 *                        bytes of the file at PATH, C:\... or an NT path, each once)
 * A missing key or value takes the default. */
#ifndef QRNGDEV_PARAMS_H
#define QRNGDEV_PARAMS_H

#include <ntddk.h>

#include "qrngdev/source.h"

typedef struct QRNG_PARAMS {
  BOOLEAN Disabled;
  BOOLEAN NoRng;
  QRNG_SOURCE_KIND Source; /* the source to use; QrngSourceNone for none */
} QRNG_PARAMS;

/* The options under the service key the driver was loaded with. Fails (and says why in the
 * debug output) for a Source it does not know or that this CPU cannot serve. */
NTSTATUS QrngReadParams(PUNICODE_STRING service_key, QRNG_PARAMS* params);

#endif
