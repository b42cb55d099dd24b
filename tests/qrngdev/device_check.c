/* Checks a running qrngdev.sys through \\.\QRNGDEV with Win32's CreateFileA and DeviceIoControl,
 * as a program on Windows reaches it: the four control codes and their records, the statuses,
 * the indices, the two request totals, the refusals, and the device's state for the options it
 * was started with. The codes and records are written out here from the device-control contract,
 * on purpose not taken from the driver's headers.
 *
 *   qrngdev_check MODE
 *   qrngdev_check file PATH
 *
 * MODE is what the driver was just started as: "rng" (the CPU's generator), "disabled"
 * (Disabled=1), "norng" (NoRng=1), "stuck" (Source=stuck) or "absent" (not running); "file" is
 * Source=file:PATH, the file made by the test of FILE_BYTES bytes: the power-up block, eight
 * words, one more block and two bytes. Prints one line per check and exits with 0 when all
 * passed, 1 when one failed, 2 for a bad command line. */
#include <stdio.h>
#include <string.h>
#include <windows.h>

#define CODE_CAPABILITY 0x00222010u
#define CODE_RANDOM 0x00222014u
#define CODE_TEST 0x00222018u
#define CODE_STATISTIC 0x0022201Cu

#define ST_SUCCESS 0u
#define ST_DISABLED 2u
#define ST_INDEX 4u
#define ST_FIPS 16u
#define ST_UNKNOWN 0xFFFFu

/* What is in a Value field that the driver did not write. */
#define UNTOUCHED 0xDEADBEEFu
/* A capability value that may be either 0 or 1. */
#define EITHER 0xFFFFFFFEu

typedef struct Request {
  DWORD Status;
  DWORD Value;
} Request;

typedef struct IndexRequest {
  DWORD Status;
  DWORD Index;
  DWORD Value;
} IndexRequest;

_Static_assert(sizeof(Request) == 8, "an 8-byte record");
_Static_assert(sizeof(IndexRequest) == 12, "a 12-byte record");

typedef enum Mode { kRng, kDisabled, kNoRng, kStuck, kFile, kAbsent } Mode;

/* A FIPS test's block: 20,000 bits. */
#define BLOCK_BYTES 2500
#define FILE_WORDS 8
#define FILE_BYTES (BLOCK_BYTES + 4 * FILE_WORDS + BLOCK_BYTES + 2)

static int g_failures = 0;

static void Check(int ok, const char* what) {
  printf("%s %s\n", ok ? "ok  " : "FAIL", what);
  if (!ok) ++g_failures;
}

static HANDLE Open(DWORD share) {
  return CreateFileA("\\\\.\\QRNGDEV", GENERIC_READ | GENERIC_WRITE, share, NULL, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, NULL);
}

/* One request as the entry points send it: the record is both buffers, Status preset to
 * 0xFFFF. Returns DeviceIoControl's result; *bytes gets the byte count. */
static BOOL Send(HANDLE h, DWORD code, void* record, DWORD size, DWORD* bytes) {
  *bytes = 0;
  return DeviceIoControl(h, code, record, size, record, size, bytes, NULL);
}

static Request SendRequest(HANDLE h, DWORD code, BOOL* ok) {
  Request r = {ST_UNKNOWN, UNTOUCHED};
  DWORD bytes;
  *ok = Send(h, code, &r, sizeof r, &bytes) && bytes == sizeof r;
  return r;
}

static IndexRequest SendIndex(HANDLE h, DWORD code, DWORD index, BOOL* ok) {
  IndexRequest r = {ST_UNKNOWN, index, UNTOUCHED};
  DWORD bytes;
  *ok = Send(h, code, &r, sizeof r, &bytes) && bytes == sizeof r;
  return r;
}

static DWORD Statistic(HANDLE h, DWORD index) {
  BOOL ok;
  IndexRequest r = SendIndex(h, CODE_STATISTIC, index, &ok);
  return ok && r.Status == ST_SUCCESS ? r.Value : UNTOUCHED;
}

static DWORD Capability(HANDLE h, DWORD index) {
  BOOL ok;
  IndexRequest r = SendIndex(h, CODE_CAPABILITY, index, &ok);
  return ok && r.Status == ST_SUCCESS ? r.Value : UNTOUCHED;
}

static void CheckCapabilities(HANDLE h, Mode mode) {
  struct {
    DWORD index, value;
    const char* what;
  } const cases[] = {
      {1, 0x00010000u, "capability 1: major version 1.0"},
      {2, 0x0001000Du, "capability 2: minor version 1.13"},
      {3, mode == kNoRng ? 0u : 1u, "capability 3: RNG count"},
      /* A disabled generator keeps the verdict of its power-up test, which a good generator
       * fails now and then (about one block in a few thousand). */
      {4,
       mode == kStuck      ? 1u
       : mode == kDisabled ? EITHER
                           : 0u,
       "capability 4: RNGs that failed the FIPS test"},
      {5, mode == kDisabled ? 0u : 1u, "capability 5: RNG enabled"},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    BOOL ok;
    IndexRequest r = SendIndex(h, CODE_CAPABILITY, cases[i].index, &ok);
    char what[160];
    snprintf(what, sizeof what, "%s is 0x%08lx (status %lu, value 0x%08lx)", cases[i].what,
             (unsigned long)cases[i].value, (unsigned long)r.Status, (unsigned long)r.Value);
    const int value_ok =
        cases[i].value == EITHER ? r.Value == 0 || r.Value == 1 : r.Value == cases[i].value;
    Check(ok && r.Status == ST_SUCCESS && value_ok && r.Index == cases[i].index, what);
  }
  /* Indices out of range: status 4, Value as it was sent. */
  struct {
    DWORD code, index;
  } const bad[] = {{CODE_CAPABILITY, 0}, {CODE_CAPABILITY, 6}, {CODE_CAPABILITY, 0xFFFFFFFFu},
                   {CODE_STATISTIC, 0},  {CODE_STATISTIC, 3},  {CODE_STATISTIC, 0x80000001u}};
  for (size_t i = 0; i < sizeof bad / sizeof bad[0]; ++i) {
    BOOL ok;
    IndexRequest r = SendIndex(h, bad[i].code, bad[i].index, &ok);
    char what[160];
    snprintf(what, sizeof what, "code 0x%08lx index %lu: status 4, value untouched",
             (unsigned long)bad[i].code, (unsigned long)bad[i].index);
    Check(ok && r.Status == ST_INDEX && r.Value == UNTOUCHED, what);
  }
}

/* Requests the driver must refuse: the call fails and leaves the caller's buffer as it was. */
static void CheckRefusals(HANDLE h) {
  struct {
    DWORD code, in_size, out_size;
    const char* what;
  } const cases[] = {
      {0x00222020u, 8, 8, "an unknown code (function 0x808)"},
      {0x0022200Cu, 12, 12, "an unknown code (function 0x803)"},
      {CODE_RANDOM | 3u, 8, 8, "the random-number code with METHOD_NEITHER"},
      {CODE_RANDOM, 4, 8, "a random-number request with a 4-byte input"},
      {CODE_RANDOM, 12, 12, "a random-number request with a 12-byte record"},
      {CODE_RANDOM, 8, 4, "a random-number request with a 4-byte output"},
      {CODE_TEST, 0, 8, "a FIPS-test request without input"},
      {CODE_CAPABILITY, 8, 12, "a capability request with an 8-byte input"},
      {CODE_STATISTIC, 12, 8, "a statistic request with an 8-byte output"},
      {CODE_STATISTIC, 16, 16, "a statistic request with a 16-byte record"},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    DWORD in[4] = {ST_UNKNOWN, 1, UNTOUCHED, UNTOUCHED};
    DWORD out[4] = {UNTOUCHED, UNTOUCHED, UNTOUCHED, UNTOUCHED};
    DWORD bytes = 0;
    BOOL result = DeviceIoControl(h, cases[i].code, cases[i].in_size ? in : NULL, cases[i].in_size,
                                  out, cases[i].out_size, &bytes, NULL);
    int untouched = out[0] == UNTOUCHED && out[1] == UNTOUCHED && out[2] == UNTOUCHED;
    char what[160];
    snprintf(what, sizeof what, "refused: %s", cases[i].what);
    Check(!result && bytes == 0 && untouched, what);
  }
  /* A bigger output buffer than the record is fine: the record comes back, nothing more. */
  DWORD big[4] = {ST_UNKNOWN, 2, UNTOUCHED, UNTOUCHED};
  DWORD bytes = 0;
  BOOL result = DeviceIoControl(h, CODE_CAPABILITY, big, 12, big, sizeof big, &bytes, NULL);
  Check(
      result && bytes == 12 && big[0] == ST_SUCCESS && big[2] == 0x0001000Du && big[3] == UNTOUCHED,
      "a capability request with a 16-byte output gets its 12-byte record");
}

/* The random-number and FIPS-test answers for the mode, and the totals counting exactly the
 * completed requests of each code whatever their status. */
static void CheckRequests(HANDLE h, Mode mode) {
  Check(Statistic(h, 1) == 0 && Statistic(h, 2) == 0,
        "the totals start at 0 when the driver starts");

  DWORD tests = 0;
  BOOL ok;
  if (mode == kRng) {
    /* A good generator fails a FIPS test now and then (about one block in a few thousand), so
     * each verdict is checked against the error state it leaves, and one pass in three tries is
     * asked for. */
    int passed = 0;
    for (int i = 0; i < 3 && !passed; ++i) {
      Request r = SendRequest(h, CODE_TEST, &ok);
      ++tests;
      Check(ok && r.Status == ST_SUCCESS && (r.Value == 0 || r.Value == 1),
            "FIPS test: status 0, pass flag 0 or 1");
      passed = ok && r.Value == 1;
      Check(Capability(h, 4) == (passed ? 0u : 1u),
            "FIPS test: capability 4 follows the verdict (the FIPS error state)");
    }
    Check(passed, "FIPS test on the CPU's generator passes");
    DWORD values[32];
    int all_ok = 1, differ = 0;
    for (int i = 0; i < 32; ++i) {
      Request r = SendRequest(h, CODE_RANDOM, &ok);
      all_ok &= ok && r.Status == ST_SUCCESS && r.Value != UNTOUCHED;
      values[i] = r.Value;
      if (i > 0 && values[i] != values[0]) differ = 1;
    }
    Check(all_ok && differ, "32 random numbers: status 0, and not all the same");
  } else {
    const DWORD expected = mode == kDisabled ? ST_DISABLED : mode == kStuck ? ST_FIPS : ST_UNKNOWN;
    int all = 1;
    for (int i = 0; i < 5; ++i) {
      Request r = SendRequest(h, CODE_RANDOM, &ok);
      all &= ok && r.Status == expected && r.Value == UNTOUCHED;
    }
    char what[160];
    snprintf(what, sizeof what, "5 random-number requests completed with status %lu, no value",
             (unsigned long)expected);
    Check(all, what);
    Request t = SendRequest(h, CODE_TEST, &ok);
    ++tests;
    if (mode == kStuck) {
      Check(ok && t.Status == ST_SUCCESS && t.Value == 0,
            "FIPS test on a stuck source: status 0, pass flag 0");
      Check(Capability(h, 4) == 1, "a stuck source stays in the FIPS error state");
    } else {
      snprintf(what, sizeof what, "FIPS-test request completed with status %lu, no value",
               (unsigned long)expected);
      Check(ok && t.Status == expected && t.Value == UNTOUCHED, what);
    }
  }
  const DWORD randoms = mode == kRng ? 32 : 5;

  /* Refused requests and index requests count under neither total. */
  CheckRefusals(h);
  char what[160];
  snprintf(what, sizeof what, "totals: %lu random-number and %lu FIPS-test requests",
           (unsigned long)randoms, (unsigned long)tests);
  Check(Statistic(h, 1) == randoms && Statistic(h, 2) == tests, what);
}

typedef struct Worker {
  HANDLE handle; /* shared, or INVALID_HANDLE_VALUE for one of its own */
  int requests;
  int completed;
} Worker;

static DWORD WINAPI WorkerMain(LPVOID param) {
  Worker* w = (Worker*)param;
  HANDLE h =
      w->handle != INVALID_HANDLE_VALUE ? w->handle : Open(FILE_SHARE_READ | FILE_SHARE_WRITE);
  for (int i = 0; i < w->requests; ++i) {
    BOOL ok;
    SendRequest(h, CODE_RANDOM, &ok);
    w->completed += ok ? 1 : 0;
  }
  if (w->handle == INVALID_HANDLE_VALUE && h != INVALID_HANDLE_VALUE) CloseHandle(h);
  return 0;
}

/* The file source hands out the file's bytes in order, once: the power-up test took the first
 * block, the numbers are the next words as the file lays them out, a FIPS test takes the next
 * block, and the two bytes left make no number. */
static void CheckFileRequests(HANDLE h, const char* path) {
  unsigned char bytes[FILE_BYTES];
  FILE* file = fopen(path, "rb");
  const size_t got = file != NULL ? fread(bytes, 1, sizeof bytes, file) : 0;
  if (file != NULL) fclose(file);
  Check(got == sizeof bytes, "the source's file has its bytes");
  if (got != sizeof bytes) return;
  BOOL ok;
  int same = 1;
  for (int i = 0; i < FILE_WORDS; ++i) {
    const unsigned char* b = bytes + BLOCK_BYTES + 4 * i;
    const DWORD want = b[0] | (DWORD)b[1] << 8 | (DWORD)b[2] << 16 | (DWORD)b[3] << 24;
    Request r = SendRequest(h, CODE_RANDOM, &ok);
    same &= ok && r.Status == ST_SUCCESS && r.Value == want;
  }
  Check(same, "8 random numbers: the file's words after the power-up block, in order");
  Request t = SendRequest(h, CODE_TEST, &ok);
  Check(ok && t.Status == ST_SUCCESS && t.Value == 1, "FIPS test on the file's next block passes");
  Request r = SendRequest(h, CODE_RANDOM, &ok);
  Check(ok && r.Status == ST_UNKNOWN && r.Value == UNTOUCHED,
        "at the file's end: random-number status 0xFFFF, no value");
  t = SendRequest(h, CODE_TEST, &ok);
  Check(ok && t.Status == ST_UNKNOWN && t.Value == UNTOUCHED,
        "at the file's end: FIPS-test status 0xFFFF, no value");
  Check(Statistic(h, 1) == FILE_WORDS + 1 && Statistic(h, 2) == 2,
        "totals: 9 random-number and 2 FIPS-test requests");
}

/* Threads on one shared handle and on handles of their own: every request is answered and
 * counted once. */
static void CheckConcurrentRequests(HANDLE shared) {
  enum { kThreads = 6, kEach = 100 };
  DWORD before = Statistic(shared, 1);
  Worker workers[kThreads];
  HANDLE threads[kThreads];
  for (int i = 0; i < kThreads; ++i) {
    workers[i].handle = i % 2 == 0 ? shared : INVALID_HANDLE_VALUE;
    workers[i].requests = kEach;
    workers[i].completed = 0;
    threads[i] = CreateThread(NULL, 0, WorkerMain, &workers[i], 0, NULL);
  }
  WaitForMultipleObjects(kThreads, threads, TRUE, INFINITE);
  int completed = 0;
  for (int i = 0; i < kThreads; ++i) {
    completed += workers[i].completed;
    CloseHandle(threads[i]);
  }
  Check(completed == kThreads * kEach && Statistic(shared, 1) == before + kThreads * kEach,
        "600 random-number requests from 6 threads: all answered, all counted");
}

int main(int argc, char** argv) {
  static const struct {
    const char* name;
    Mode mode;
  } modes[] = {{"rng", kRng},     {"disabled", kDisabled}, {"norng", kNoRng},
               {"stuck", kStuck}, {"file", kFile},         {"absent", kAbsent}};
  int found = -1;
  for (int i = 0; argc >= 2 && i < (int)(sizeof modes / sizeof modes[0]); ++i) {
    if (strcmp(argv[1], modes[i].name) == 0) found = i;
  }
  if (found < 0 || argc != (modes[found].mode == kFile ? 3 : 2)) {
    fprintf(stderr,
            "usage: qrngdev_check rng|disabled|norng|stuck|absent\n"
            "       qrngdev_check file PATH\n");
    return 2;
  }
  const Mode mode = modes[found].mode;
  setvbuf(stdout, NULL, _IONBF, 0);

  HANDLE h = Open(FILE_SHARE_READ | FILE_SHARE_WRITE);
  if (mode == kAbsent) {
    Check(h == INVALID_HANDLE_VALUE, "\\\\.\\QRNGDEV does not open while the driver is stopped");
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    return g_failures == 0 ? 0 : 1;
  }
  Check(h != INVALID_HANDLE_VALUE, "\\\\.\\QRNGDEV opens with read and write sharing");
  if (h == INVALID_HANDLE_VALUE) return 1;
  /* The presence check's open, without sharing, alongside. */
  HANDLE exclusive = Open(0);
  Check(exclusive != INVALID_HANDLE_VALUE, "\\\\.\\QRNGDEV opens without sharing as well");
  if (exclusive != INVALID_HANDLE_VALUE) CloseHandle(exclusive);

  if (mode == kFile) {
    Check(Statistic(h, 1) == 0 && Statistic(h, 2) == 0,
          "the totals start at 0 when the driver starts");
    CheckFileRequests(h, argv[2]);
    CheckCapabilities(h, mode);
  } else {
    CheckRequests(h, mode);
    CheckCapabilities(h, mode);
    CheckConcurrentRequests(h);
  }
  CloseHandle(h);
  printf("%s: %d failed\n", modes[found].name, g_failures);
  return g_failures == 0 ? 0 : 1;
}
