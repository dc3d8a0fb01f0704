// Test helper: runs a shell command and collects what it printed.
#pragma once
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace testutil {

// The session bus the programs under test see: none, so that nothing they start (SDL's
// start launches a bus daemon for a display when no address is set) outlives them. A
// test that wants a bus sets an address of its own in the command.
inline constexpr const char* kNoSessionBus = "disabled:";

// Runs a shell command, returning its exit status and what it printed (stdout and stderr).
// Waits for the shell's exit, not for the end of its output: a daemon started on the way
// that keeps the output open does not hold the test up.
inline int RunCommand(const std::string& cmd, std::string& output) {
  output.clear();
  char path[] = "/tmp/snowstar-command-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("DBUS_SESSION_BUS_ADDRESS", kNoSessionBus, 1);
    const int in = open("/dev/null", O_RDONLY);
    dup2(in, 0), dup2(fd, 1), dup2(fd, 2);
    execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  while (pid > 0 && waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (FILE* f = std::fopen(path, "rb")) {
    char buf[512];
    while (size_t n = std::fread(buf, 1, sizeof buf, f)) output.append(buf, n);
    std::fclose(f);
  }
  close(fd);
  std::remove(path);
  if (pid < 0) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace testutil
