/* qrn_peer_client: calls the entry points of libqrn in the order its arguments give and prints
 * what each call returned, one line per argument, so that a scripted device on the other end of
 * the channel can compare what it was sent with what the caller got back.
 *
 *   cap:N[:null]  stat:N[:null]  rand[:null]  test
 *       one call; prints "ARG status=0xSSSS out=0xVVVVVVVV ms=T" (out=none for a null out).
 *       The out word starts as 0xA5A5A5A5, so an untouched word shows.
 *   wait          reads one line from standard input before going on
 *   race:T:K      T threads each make K capability calls on the shared handle, thread t asking
 *                 index t%5+1; the device answers Value 0x1000+Index; prints the mismatches
 *   fds           prints how many sockets a program started now would inherit */
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "qrn.h"

#define UNTOUCHED 0xA5A5A5A5u

static long elapsed_ms(const struct timespec* since) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (long)(now.tv_sec - since->tv_sec) * 1000 + (now.tv_nsec - since->tv_nsec) / 1000000;
}

struct race {
  unsigned thread;
  unsigned calls;
  unsigned mismatches;
};

static void* race_thread(void* arg) {
  struct race* r = (struct race*)arg;
  uint32_t index = r->thread % 5 + 1;
  for (unsigned i = 0; i < r->calls; ++i) {
    uint32_t value = UNTOUCHED;
    uint32_t status = QrnGetCapability(index, &value);
    if (status != QRN_SUCCESS || value != 0x1000 + index) ++r->mismatches;
  }
  return NULL;
}

static int run_race(const char* arg) {
  unsigned threads = 0, calls = 0;
  if (sscanf(arg, "race:%u:%u", &threads, &calls) != 2 || threads == 0 || threads > 64) return 0;
  pthread_t ids[64];
  struct race races[64];
  for (unsigned t = 0; t < threads; ++t) {
    races[t].thread = t;
    races[t].calls = calls;
    races[t].mismatches = 0;
    pthread_create(&ids[t], NULL, race_thread, &races[t]);
  }
  unsigned mismatches = 0;
  for (unsigned t = 0; t < threads; ++t) {
    pthread_join(ids[t], NULL);
    mismatches += races[t].mismatches;
  }
  printf("%s mismatches=%u\n", arg, mismatches);
  return 1;
}

/* One call of an entry point; 0 when the argument names none. */
static int run_call(const char* arg) {
  unsigned index = 0;
  int null_out = strstr(arg, ":null") != NULL;
  uint32_t value = UNTOUCHED;
  uint32_t* out = null_out ? NULL : &value;
  uint32_t status;
  struct timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  if (sscanf(arg, "cap:%u", &index) == 1) {
    status = QrnGetCapability(index, out);
  } else if (sscanf(arg, "stat:%u", &index) == 1) {
    status = QrnGetStatistic(index, out);
  } else if (strncmp(arg, "rand", 4) == 0) {
    status = QrnGetRandomNumber(out);
  } else if (strcmp(arg, "test") == 0) {
    status = QrnTestRandomGenerator();
    out = NULL;
  } else {
    return 0;
  }
  long ms = elapsed_ms(&start);
  if (out == NULL) {
    printf("%s status=0x%04x out=none ms=%ld\n", arg, (unsigned)status, ms);
  } else {
    printf("%s status=0x%04x out=0x%08x ms=%ld\n", arg, (unsigned)status, (unsigned)value, ms);
  }
  return 1;
}

int main(int argc, char** argv) {
  setvbuf(stdout, NULL, _IOLBF, 0);
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (strcmp(arg, "wait") == 0) {
      char line[16];
      if (fgets(line, sizeof line, stdin) == NULL) return 2;
      printf("wait\n");
    } else if (strcmp(arg, "fds") == 0) {
      printf("fds ");
      fflush(stdout);
      if (system("ls -l /proc/self/fd | grep -c 'socket:'") == -1) return 2;
    } else if (strncmp(arg, "race:", 5) == 0) {
      if (!run_race(arg)) return 2;
    } else if (!run_call(arg)) {
      fprintf(stderr, "qrn_peer_client: unknown argument %s\n", arg);
      return 2;
    }
  }
  return 0;
}
