/* The file source's bytes: read whole when the driver loads, from the file Source=file:PATH
 * names (qrngdev/params.h), and handed out by QrngSourceFill in order, once. */
#ifndef QRNGDEV_FILE_SOURCE_H
#define QRNGDEV_FILE_SOURCE_H

#include <ntddk.h>

/* The most a file source takes in: it is read whole when the driver loads. */
#define QRNG_FILE_SOURCE_LIMIT (64u * 1024 * 1024)

/* Reads the file (an NT path such as \??\C:\bytes.bin) as the file source's bytes; the
 * file source serves them in order and then fails. Call at PASSIVE_LEVEL before any draw. */
NTSTATUS QrngOpenFileSource(PCUNICODE_STRING path);
/* Frees what QrngOpenFileSource read (nothing when it read nothing). */
void QrngCloseFileSource(void);

#endif
