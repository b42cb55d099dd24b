// A small program that the multi-process tests start: it takes and holds named mutexes, dies
// holding them, or reports how a wait on one ended, talking to the test over stdin and stdout.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/win32.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::string command = argv[1];
  if ((command == "hold" || command == "die") && argc == 3) {
    HANDLE m = CreateMutexA(nullptr, FALSE, argv[2]);
    if (m == nullptr) return 2;
    std::printf("%lu\n", static_cast<unsigned long>(WaitForSingleObject(m, INFINITE)));
    std::fflush(stdout);
    if (command == "die") _exit(3);  // ends without releasing
    char line[16];
    if (std::fgets(line, sizeof(line), stdin) == nullptr) {
    }
    ReleaseMutex(m);
    CloseHandle(m);
    return 0;
  }
  if (command == "wait" && argc == 4) {
    HANDLE m = CreateMutexA(nullptr, FALSE, argv[2]);
    if (m == nullptr) return 2;
    DWORD result = WaitForSingleObject(m, static_cast<DWORD>(std::atoi(argv[3])));
    std::printf("%lu\n", static_cast<unsigned long>(result));
    if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED) ReleaseMutex(m);
    CloseHandle(m);
    return 0;
  }
  if (command == "exit" && argc == 3) return std::atoi(argv[2]);
  if (command == "sleep" && argc == 3) {
    Sleep(static_cast<DWORD>(std::atoi(argv[2])));
    return 0;
  }
  return 2;
}
