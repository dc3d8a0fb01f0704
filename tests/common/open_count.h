// Test helper: counts the opens of one file (by any process) while it is watched, through
// the kernel's file events: an open by name or through /proc/self/fd is one, a copy of a
// descriptor none. The kernel merges an event into an identical one still unread, so the
// reads are watched too: they stand between two opens of a file that is read after each.
#pragma once
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace testutil {

class OpenCount {
 public:
  explicit OpenCount(const std::string& path) {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ >= 0) watch_ = inotify_add_watch(fd_, path.c_str(), IN_OPEN | IN_ACCESS);
  }
  ~OpenCount() {
    if (fd_ >= 0) close(fd_);
  }
  OpenCount(const OpenCount&) = delete;
  OpenCount& operator=(const OpenCount&) = delete;
  bool Watching() const { return fd_ >= 0 && watch_ >= 0; }
  // The opens seen since the watch began (the events are queued; none are waited for).
  int Opens() {
    alignas(inotify_event) char buf[4096];
    for (;;) {
      const ssize_t n = read(fd_, buf, sizeof buf);
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
        if (e->mask & IN_OPEN) opens_++;
        at += ssize_t(sizeof(inotify_event) + e->len);
      }
    }
    return opens_;
  }

 private:
  int fd_ = -1;
  int watch_ = -1;
  int opens_ = 0;
};

}  // namespace testutil
