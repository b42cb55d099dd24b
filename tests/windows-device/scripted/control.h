/* The control device of the scripted kernel driver (qrngscript.sys): how a test process serves
 * \\.\QRNGDEV from user mode. The driver hands every device-control request that a program sends
 * to \Device\QRNGDEV to the test process that has attached to \\.\QRNGSCRIPT, and completes it
 * with the answer that process gives (the "inverted call": the test keeps a NEXT request pending
 * on the control device; the driver completes it with the client's request).
 *
 *   ATTACH   no buffers. The caller's handle becomes the device's server: from now on
 *            \\.\QRNGDEV opens. Fails (busy) while another handle is attached.
 *   DETACH   no buffers. The device is absent again: opens fail, every pending client request
 *            and the server's pending NEXT requests complete as failed. The server's handle
 *            going (CloseHandle, the process ending) detaches as well.
 *   NEXT     output QRNG_SCRIPT_REQUEST. Pends until a client request comes.
 *   ANSWER   input QRNG_SCRIPT_ANSWER. Completes the client request of that id.
 *   COUNTS   output QRNG_SCRIPT_COUNTS.
 *
 * Plain C with fixed-size fields, shared by the driver and the test's user-mode code. */
#ifndef QRNGSCRIPT_CONTROL_H
#define QRNGSCRIPT_CONTROL_H

/* FILE_DEVICE_UNKNOWN, METHOD_BUFFERED, FILE_ANY_ACCESS; functions 0x900 on. */
#define QRNG_SCRIPT_CODE(function) ((0x22u << 16) | ((function) << 2))
#define IOCTL_QRNG_SCRIPT_ATTACH QRNG_SCRIPT_CODE(0x900u)
#define IOCTL_QRNG_SCRIPT_DETACH QRNG_SCRIPT_CODE(0x901u)
#define IOCTL_QRNG_SCRIPT_NEXT QRNG_SCRIPT_CODE(0x902u)
#define IOCTL_QRNG_SCRIPT_ANSWER QRNG_SCRIPT_CODE(0x903u)
#define IOCTL_QRNG_SCRIPT_COUNTS QRNG_SCRIPT_CODE(0x904u)

/* The most input bytes of a client request that NEXT carries, and of output that ANSWER gives. */
#define QRNG_SCRIPT_MAX_BYTES 256u

/* A client request as NEXT hands it over. */
typedef struct QRNG_SCRIPT_REQUEST {
  unsigned long long Id; /* names the request in its ANSWER */
  unsigned int Code;
  unsigned int InputLength; /* the client's input size; the first Copied bytes are in Input */
  unsigned int OutputLength;
  unsigned int Copied;
  unsigned char Input[QRNG_SCRIPT_MAX_BYTES];
} QRNG_SCRIPT_REQUEST;

#define QRNG_SCRIPT_SUCCEED 0u /* STATUS_SUCCESS with Length bytes of Output */
#define QRNG_SCRIPT_FAIL 1u    /* an error status: DeviceIoControl fails, the buffer untouched */

typedef struct QRNG_SCRIPT_ANSWER {
  unsigned long long Id;
  unsigned int Kind;
  unsigned int Length; /* at most the client's output size and QRNG_SCRIPT_MAX_BYTES */
  unsigned char Output[QRNG_SCRIPT_MAX_BYTES];
} QRNG_SCRIPT_ANSWER;

typedef struct QRNG_SCRIPT_COUNTS {
  unsigned int Opens;   /* opens of \\.\QRNGDEV that succeeded since the driver loaded */
  unsigned int Handles; /* of those, the ones not closed yet */
} QRNG_SCRIPT_COUNTS;

#ifdef __cplusplus
static_assert(sizeof(QRNG_SCRIPT_REQUEST) == 280, "the record the driver fills");
static_assert(sizeof(QRNG_SCRIPT_ANSWER) == 272, "the record the driver reads");
static_assert(sizeof(QRNG_SCRIPT_COUNTS) == 8, "the record the driver fills");
#else
_Static_assert(sizeof(QRNG_SCRIPT_REQUEST) == 280, "the record the driver fills");
_Static_assert(sizeof(QRNG_SCRIPT_ANSWER) == 272, "the record the driver reads");
_Static_assert(sizeof(QRNG_SCRIPT_COUNTS) == 8, "the record the driver fills");
#endif

#endif
