// Test helper: a program run with its standard output into a pipe nobody reads, so that
// it stops, mid-run, once the pipe is full; then a signal, then the pipe drained. The
// signals the parent ignores (as nohup and a shell's background jobs do) are set up in
// the child before the program starts.
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace faults {

struct SignalledRun {
  bool stopped_mid_run = false;  // the pipe filled up while the program ran
  bool exited = false;
  int exit_code = -1;
  int signal = 0;   // the signal that ended it, if one did
  std::string out;  // what it wrote to standard output
};

inline SignalledRun RunAndSignal(const std::vector<std::string>& argv, int sig,
                                 const std::vector<int>& ignored, const std::string& err_path) {
  SignalledRun r;
  int fds[2];
  if (pipe(fds) != 0) return r;
  // A one-page pipe: a few lines of output fill it.
  const int capacity = fcntl(fds[1], F_SETPIPE_SZ, 4096);
  const pid_t pid = fork();
  if (pid == 0) {
    for (int s : ignored) signal(s, SIG_IGN);
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);  // no session bus: nothing outlives it
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);  // SIGQUIT's default would write one
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int in = open("/dev/null", O_RDONLY);
    dup2(fds[1], 1), dup2(err, 2), dup2(in, 0);
    close(fds[0]), close(fds[1]);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return r;
  }
  // Full: the program now waits in its write, far from its end.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int status = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    int queued = 0;
    ioctl(fds[0], FIONREAD, &queued);
    if (capacity > 0 && queued >= capacity - 256) {
      r.stopped_mid_run = waitpid(pid, &status, WNOHANG) == 0;
      break;
    }
    if (waitpid(pid, &status, WNOHANG) == pid) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (r.stopped_mid_run) {
    kill(pid, sig);
    char buf[4096];  // read to the end: the program's exit closes the pipe
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) r.out.append(buf, size_t(n));
    waitpid(pid, &status, 0);
  } else {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  close(fds[0]);
  r.exited = WIFEXITED(status);
  r.exit_code = r.exited ? WEXITSTATUS(status) : -1;
  r.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return r;
}

}  // namespace faults
