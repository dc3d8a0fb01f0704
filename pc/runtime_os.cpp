// The run-time library's system calls on POSIX systems.
#include "pc/runtime_os.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace pc::os {

const char kPathSeparators[] = "/";

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string OwnExecutable() {
  char buf[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

int OpenRead(const std::string& path) { return open(path.c_str(), O_RDONLY | O_CLOEXEC); }

int Duplicate(int fd) { return fcntl(fd, F_DUPFD_CLOEXEC, 0); }

bool RegularSize(int fd, uint64_t& size) {
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) return false;
  size = static_cast<uint64_t>(st.st_size);
  return true;
}

int64_t ReadAt(int fd, void* out, uint32_t count, uint64_t pos) {
  for (;;) {
    const ssize_t n = pread(fd, out, count, static_cast<off_t>(pos));
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

void Close(int fd) { close(fd); }

}  // namespace pc::os
