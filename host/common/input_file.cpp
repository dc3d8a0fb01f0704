// Input files read whole with a size cap.
#include "host/common/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace host {

bool ReadInputFile(const std::string& path, uint64_t max_bytes, std::string& out,
                   std::string& error) {
  out.clear();
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    error = path + ": " + std::strerror(errno);
    close(fd);
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    error = path + ": is a directory";
    close(fd);
    return false;
  }
  const std::string too_large = path + ": more than " + std::to_string(max_bytes) + " bytes";
  if (S_ISREG(st.st_mode)) {
    if (static_cast<uint64_t>(st.st_size) > max_bytes) {
      error = too_large;
      close(fd);
      return false;
    }
    out.reserve(static_cast<size_t>(st.st_size));
  }
  char buf[65536];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = path + ": " + std::strerror(errno);
      close(fd);
      out.clear();
      return false;
    }
    if (n == 0) break;
    // A file that grows while read, a pipe or a device: the cap still holds.
    if (out.size() + static_cast<size_t>(n) > max_bytes) {
      error = too_large;
      close(fd);
      out.clear();
      return false;
    }
    out.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return true;
}

}  // namespace host
