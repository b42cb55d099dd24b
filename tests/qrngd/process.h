// Runs a program of the build for a test: arguments, extra environment, standard input from a
// file, standard output and standard error into files, and its end.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

// Forks and execs a program with its standard streams tied to files, then lets a test poll for its
// end, signal it and read what it wrote. The constructor starts the child; Wait and Running both
// reap it with waitpid and keep the outcome in exited_ and status_, so whichever sees the end
// first leaves it for the other. Stdout and Stderr read their files afresh on each call, so they
// also work while the child is running. The destructor kills and reaps a child not yet seen to
// end.
class Process {
 public:
  Process(const std::string& program, const std::vector<std::string>& args,
          const std::string& work_dir, const std::string& stdin_file = "/dev/null",
          const std::vector<std::string>& env = {}) {
    // The counter outlives the object, so two children sharing a work_dir get different files:
    // process1.out, then process2.out.
    static int serial = 0;
    std::string stem = work_dir + "/process" + std::to_string(++serial);
    out_path_ = stem + ".out";
    err_path_ = stem + ".err";
    // Everything the child needs is made before fork: after it only exec-safe calls follow.
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) {
      std::string entry = *e;
      bool replaced = false;
      for (const auto& extra : env) {
        // Names are compared with their '=' included: an extra "PATH=/x" replaces "PATH=/bin" but
        // leaves "PATHS=/y" in place.
        replaced |= entry.substr(0, entry.find('=') + 1) == extra.substr(0, extra.find('=') + 1);
      }
      if (!replaced) environment.push_back(entry);
    }
    environment.insert(environment.end(), env.begin(), env.end());
    std::vector<char*> envp;
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      int in = ::open(stdin_file.c_str(), O_RDONLY);
      int out = ::open(out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      int err = ::open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(in, 0);
      ::dup2(out, 1);
      ::dup2(err, 2);
      ::execve(program.c_str(), argv.data(), envp.data());
      ::_exit(127);
    }
  }
  ~Process() {
    // Once reaped, the pid may belong to another process, so an ended child gets no signal.
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      Wait();
    }
  }

  pid_t pid() const { return pid_; }
  void Signal(int signal_number) { ::kill(pid_, signal_number); }

  // The exit status (128 + N for signal N), or -1 when it did not end within the time.
  int Wait(int timeout_ms = 10000) {
    if (exited_) return status_;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      int status = 0;
      // WNOHANG returns 0 while the child runs, which lets the loop look at the deadline between
      // polls.
      pid_t r = ::waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        exited_ = true;
        // An exit with 3 gives 3; a death by SIGKILL (9) gives 128 + 9 = 137.
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return status_;
      }
      if (std::chrono::steady_clock::now() > deadline) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  bool Running() {
    if (exited_) return false;
    int status = 0;
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      exited_ = true;
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    return !exited_;
  }

  std::string Stdout() const { return Read(out_path_); }
  std::string Stderr() const { return Read(err_path_); }

  // Waits until standard error holds the text.
  bool WaitForStderr(const std::string& text, int timeout_ms = 10000) {
    for (int waited = 0; waited < timeout_ms; waited += 10) {
      if (Stderr().find(text) != std::string::npos) return true;
      // The child may have written the text and ended after the check above, so the file is read
      // once more before the answer is no.
      if (!Running()) return Stderr().find(text) != std::string::npos;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

 private:
  static std::string Read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  pid_t pid_ = -1;
  bool exited_ = false;
  int status_ = -1;
  std::string out_path_, err_path_;
};

}  // namespace test_support
