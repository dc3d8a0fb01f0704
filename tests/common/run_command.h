// Test helper: runs a shell command and collects what it printed.
#pragma once
#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace testutil {

// Runs a shell command, returning its exit status and what it printed (stdout and stderr).
inline int RunCommand(const std::string& cmd, std::string& output) {
  output.clear();
  FILE* f = popen((cmd + " 2>&1").c_str(), "r");
  if (!f) return -1;
  char buf[512];
  while (size_t n = fread(buf, 1, sizeof buf, f)) output.append(buf, n);
  int status = pclose(f);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace testutil
