// Test helpers: running a built program as a process with its own environment, and a
// private X server for the cases that need a display.
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/common/read_file.h"
#include "tests/common/run_command.h"

namespace faults {

struct ProcessResult {
  int exit_code = -1;  // -1: killed or did not end in time
  bool timed_out = false;
  std::string out, err;
};

inline bool HaveTool(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// A child process: argv, the environment variables to set (and "NAME=" entries to unset),
// stdout and stderr into files; its end is its exit, whatever holds the files open. While it runs,
// `during` is called once with its pid.
template <typename During>
ProcessResult RunProcess(const std::vector<std::string>& argv,
                         const std::vector<std::pair<std::string, std::string>>& env,
                         const std::string& work_dir, int timeout_s, During during) {
  const std::string out = work_dir + "/stdout.txt", err = work_dir + "/stderr.txt";
  const pid_t pid = fork();
  if (pid == 0) {
    // No session bus unless the test gives one (see testutil::kNoSessionBus).
    setenv("DBUS_SESSION_BUS_ADDRESS", testutil::kNoSessionBus, 1);
    for (const auto& [name, value] : env) {
      if (value.empty())
        unsetenv(name.c_str());
      else
        setenv(name.c_str(), value.c_str(), 1);
    }
    const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int in = open("/dev/null", O_RDONLY);
    dup2(o, 1), dup2(e, 2), dup2(in, 0);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  ProcessResult r;
  if (pid < 0) return r;
  during(pid);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      r.timed_out = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!r.timed_out && WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
  r.out = testutil::ReadAll(out);
  r.err = testutil::ReadAll(err);
  return r;
}

inline ProcessResult RunProcess(const std::vector<std::string>& argv,
                                const std::vector<std::pair<std::string, std::string>>& env,
                                const std::string& work_dir, int timeout_s) {
  return RunProcess(argv, env, work_dir, timeout_s, [](pid_t) {});
}

// RunProcess for a program given a display: on a loaded machine the first connections to
// a fresh Xvfb can fail, and the program then says it cannot open the display. Only in
// that case the run is tried again, up to three times in all.
template <typename During>
ProcessResult RunWithDisplay(const std::vector<std::string>& argv,
                             const std::vector<std::pair<std::string, std::string>>& env,
                             const std::string& work_dir, int timeout_s, During during) {
  ProcessResult r;
  for (int attempt = 0; attempt < 3; ++attempt) {
    r = RunProcess(argv, env, work_dir, timeout_s, during);
    if (r.err.find("cannot open the display") == std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  return r;
}

// An Xvfb server on a display of its own for the life of the object.
class XServer {
 public:
  XServer() {
    if (!HaveTool("Xvfb") || !HaveTool("xdotool")) return;
    // Xvfb takes a free display itself and writes its number to the pipe once it serves.
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 1), dup2(null, 2);
      close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten",
             "tcp", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c = 0;
    while (pid_ > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    display_ = ":" + number;
    if (number.empty() || !Ready()) Stop();
  }
  ~XServer() { Stop(); }
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  bool running() const { return pid_ > 0; }
  const std::string& display() const { return display_; }

  // The id of the window titled `title` once it appears; empty if it never does.
  std::string WindowIn(const std::string& title, int wait_s) const {
    const std::string find =
        "DISPLAY=" + display_ + " xdotool search --name '^" + title + "$' 2>/dev/null | head -n1";
    for (int i = 0; i < wait_s * 10; ++i) {
      std::string wid;
      if (FILE* p = popen(find.c_str(), "r")) {
        char buf[64] = {};
        if (fgets(buf, sizeof buf, p)) wid = buf;
        pclose(p);
      }
      while (!wid.empty() && (wid.back() == '\n' || wid.back() == ' ')) wid.pop_back();
      if (!wid.empty()) return wid;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return "";
  }

  // Presses `key` (an xdotool key name) in the window titled `title`; false without one.
  // A window that closes on the press is gone before the release, which xdotool reports
  // as a failure: its status says nothing here.
  bool PressKeyIn(const std::string& title, const std::string& key) const {
    const std::string wid = WindowIn(title, 5);
    if (wid.empty()) return false;
    std::system(
        ("DISPLAY=" + display_ + " xdotool key --window " + wid + " " + key + " >/dev/null 2>&1")
            .c_str());
    return true;
  }

  // Presses Esc in the window titled `title` once it appears; false if it never does.
  bool PressEscIn(const std::string& title, int wait_s) const {
    const std::string env = "DISPLAY=" + display_ + " ";
    const std::string wid = WindowIn(title, wait_s);
    if (wid.empty()) return false;
    std::this_thread::sleep_for(std::chrono::seconds(1));  // a few frames of the show
    std::system((env + "xdotool windowfocus --sync " + wid + " >/dev/null 2>&1").c_str());
    std::system(
        (env + "xdotool keydown Escape; sleep 0.3; " + env + "xdotool keyup Escape").c_str());
    return true;
  }

  // The show in the window titled `title`, to its end: Esc, then, once the end screen is
  // in the program's stdout file (written as the show ends), a key to close the window.
  bool WatchToTheEnd(const std::string& title, const std::string& stdout_file, int wait_s) const {
    if (!PressEscIn(title, wait_s)) return false;
    const auto empty = [&] {
      return std::ifstream(stdout_file).peek() == std::ifstream::traits_type::eof();
    };
    for (int i = 0; i < wait_s * 10 && empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return PressKeyIn(title, "space");
  }

 private:
  bool Ready() const {
    return std::system(
               ("DISPLAY=" + display_ + " xdotool getmouselocation >/dev/null 2>&1").c_str()) == 0;
  }
  void Stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }
  pid_t pid_ = -1;
  std::string display_;
};

}  // namespace faults
