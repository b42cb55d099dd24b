/* The sources: the CPU's generators, reached with inline assembly so that no intrinsic header
 * meets the kernel headers; the stuck word; the file's bytes. */
#include "qrngdev/source.h"

#include "qrngdev/file_source.h"

#include <cpuid.h>

/* "Qsrc" in the pool's listings. */
#define QRNG_SOURCE_TAG ((ULONG)'Q' | ((ULONG)'s' << 8) | ((ULONG)'r' << 16) | ((ULONG)'c' << 24))

/* RDSEED runs short far more often than RDRAND; it is given more tries. */
#define RDRAND_TRIES 10
#define RDSEED_TRIES 100

BOOLEAN QrngCpuHasRdrand(void) {
  unsigned int a, b, c, d;
  return __get_cpuid(1, &a, &b, &c, &d) && (c & bit_RDRND) != 0;
}

BOOLEAN QrngCpuHasRdseed(void) {
  unsigned int a, b, c, d;
  return __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & bit_RDSEED) != 0;
}

BOOLEAN QrngCpuHasPopcnt(void) {
  unsigned int a, b, c, d;
  return __get_cpuid(1, &a, &b, &c, &d) && (c & bit_POPCNT) != 0;
}

QRNG_SOURCE_KIND QrngChooseSource(void) {
  if (QrngCpuHasRdseed()) return QrngSourceRdseed;
  if (QrngCpuHasRdrand()) return QrngSourceRdrand;
  return QrngSourceNone;
}

const char* QrngSourceName(QRNG_SOURCE_KIND kind) {
  switch (kind) {
    case QrngSourceRdseed:
      return "rdseed";
    case QrngSourceRdrand:
      return "rdrand";
    case QrngSourceStuck:
      return "stuck";
    case QrngSourceFile:
      return "file";
    case QrngSourceNone:
      break;
  }
  return "none";
}

/* A counted path for "%.*ls": not every kernel's DbgPrint knows %wZ. */
#define PATH_ARGS(path) (int)((path)->Length / sizeof(WCHAR)), (path)->Buffer

/* The file source: its bytes, read whole, and how many have been handed out. */
static UCHAR* g_file_bytes;
static LONG g_file_size;
static volatile LONG g_file_taken;

NTSTATUS QrngOpenFileSource(PCUNICODE_STRING path) {
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, (PUNICODE_STRING)path,
                             OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, NULL, NULL);
  IO_STATUS_BLOCK io;
  HANDLE file = NULL;
  NTSTATUS status = ZwCreateFile(&file, GENERIC_READ | SYNCHRONIZE, &attributes, &io, NULL,
                                 FILE_ATTRIBUTE_NORMAL, FILE_SHARE_READ, FILE_OPEN,
                                 FILE_NON_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT, NULL, 0);
  if (!NT_SUCCESS(status)) {
    DbgPrint("qrngdev: Source file: cannot open %.*ls (0x%08lx)\n", PATH_ARGS(path), status);
    return status;
  }
  FILE_STANDARD_INFORMATION info;
  status = ZwQueryInformationFile(file, &io, &info, sizeof info, FileStandardInformation);
  if (NT_SUCCESS(status) && info.EndOfFile.QuadPart > QRNG_FILE_SOURCE_LIMIT) {
    DbgPrint("qrngdev: Source file: %.*ls is larger than %u bytes\n", PATH_ARGS(path),
             QRNG_FILE_SOURCE_LIMIT);
    status = STATUS_FILE_TOO_LARGE;
  }
  const LONG size = NT_SUCCESS(status) ? (LONG)info.EndOfFile.QuadPart : 0;
  UCHAR* bytes = NULL;
  if (NT_SUCCESS(status) && size > 0) {
    /* Draws run at PASSIVE_LEVEL, outside the draw lock: paged memory will do. */
    bytes = ExAllocatePoolWithTag(PagedPool, (SIZE_T)size, QRNG_SOURCE_TAG);
    if (bytes == NULL) status = STATUS_INSUFFICIENT_RESOURCES;
  }
  LONG done = 0;
  while (NT_SUCCESS(status) && done < size) {
    status =
        ZwReadFile(file, NULL, NULL, NULL, &io, bytes + done, (ULONG)(size - done), NULL, NULL);
    if (NT_SUCCESS(status) && io.Information == 0) status = STATUS_END_OF_FILE;
    if (NT_SUCCESS(status)) done += (LONG)io.Information;
  }
  ZwClose(file);
  if (!NT_SUCCESS(status)) {
    DbgPrint("qrngdev: Source file: cannot read %.*ls (0x%08lx)\n", PATH_ARGS(path), status);
    if (bytes != NULL) ExFreePoolWithTag(bytes, QRNG_SOURCE_TAG);
    return status;
  }
  g_file_bytes = bytes;
  g_file_size = size;
  g_file_taken = 0;
  return STATUS_SUCCESS;
}

void QrngCloseFileSource(void) {
  if (g_file_bytes != NULL) ExFreePoolWithTag(g_file_bytes, QRNG_SOURCE_TAG);
  g_file_bytes = NULL;
  g_file_size = 0;
}

/* Takes the next count words of the file, or none when fewer are left: then the rest is never
 * handed out either, as a file that has ended has ended. */
static BOOLEAN FileFill(ULONG* words, SIZE_T count) {
  const LONG need = (LONG)(count * sizeof *words);
  LONG taken = g_file_taken;
  for (;;) {
    const LONG next = g_file_size - taken < need ? g_file_size : taken + need;
    const LONG seen = InterlockedCompareExchange(&g_file_taken, next, taken);
    if (seen == taken) break;
    taken = seen;
  }
  if (g_file_size - taken < need) return FALSE;
  RtlCopyMemory(words, g_file_bytes + taken, (SIZE_T)need);
  return TRUE;
}

static BOOLEAN Rdseed32(ULONG* word) {
  for (int i = 0; i < RDSEED_TRIES; ++i) {
    unsigned int value;
    unsigned char ok;
    __asm__ volatile("rdseed %0\n\tsetc %1" : "=r"(value), "=qm"(ok) : : "cc");
    if (ok) {
      *word = value;
      return TRUE;
    }
    __asm__ volatile("pause");
  }
  return FALSE;
}

static BOOLEAN Rdrand32(ULONG* word) {
  for (int i = 0; i < RDRAND_TRIES; ++i) {
    unsigned int value;
    unsigned char ok;
    __asm__ volatile("rdrand %0\n\tsetc %1" : "=r"(value), "=qm"(ok) : : "cc");
    if (ok) {
      *word = value;
      return TRUE;
    }
  }
  return FALSE;
}

BOOLEAN QrngSourceFill(QRNG_SOURCE_KIND kind, ULONG* words, SIZE_T count) {
  if (kind == QrngSourceFile) return FileFill(words, count);
  for (SIZE_T i = 0; i < count; ++i) {
    switch (kind) {
      case QrngSourceRdseed:
        if (!Rdseed32(&words[i])) return FALSE;
        break;
      case QrngSourceRdrand:
        if (!Rdrand32(&words[i])) return FALSE;
        break;
      case QrngSourceStuck:
        words[i] = QRNG_STUCK_WORD;
        break;
      case QrngSourceFile:
      case QrngSourceNone:
        return FALSE;
    }
  }
  return TRUE;
}
