/* Where the driver's random words come from: the CPU's RDSEED or RDRAND instruction, a stuck
 * source that repeats one word (to see the FIPS error state on purpose), or the bytes of a file,
 * each handed out once (for runs that are to give the same numbers again). */
#ifndef QRNGDEV_SOURCE_H
#define QRNGDEV_SOURCE_H

#include <ntddk.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum QRNG_SOURCE_KIND {
  QrngSourceNone, /* no RNG */
  QrngSourceRdseed,
  QrngSourceRdrand,
  QrngSourceStuck,
  QrngSourceFile
} QRNG_SOURCE_KIND;

/* The word the stuck source repeats. */
#define QRNG_STUCK_WORD 0xA5A5A5A5u

BOOLEAN QrngCpuHasRdseed(void);
BOOLEAN QrngCpuHasRdrand(void);
BOOLEAN QrngCpuHasPopcnt(void);

/* The automatic choice: RDSEED, else RDRAND, else none. */
QRNG_SOURCE_KIND QrngChooseSource(void);

/* "rdseed", "rdrand", "stuck", "file" or "none". */
const char* QrngSourceName(QRNG_SOURCE_KIND kind);

/* Fills count words from the source; FALSE when the instruction gave no number (after a few
 * tries) or the file has no count words left, and the words are not to be used. Safe to call
 * from many threads at once. */
BOOLEAN QrngSourceFill(QRNG_SOURCE_KIND kind, ULONG* words, SIZE_T count);

#ifdef __cplusplus
}
#endif

#endif
