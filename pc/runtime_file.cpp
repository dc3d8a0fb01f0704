// The run-time library's file access: the program's own path, open/seek/read/close.
#include <cerrno>
#include <cstdint>
#include <set>
#include <utility>

#include "pc/runtime.h"
#include "pc/runtime_control.h"
#include "pc/runtime_os.h"

namespace pc {
namespace {

constexpr uint16_t kErrTooManyOpenFiles = 4;

uint16_t g_io_result = 0;
std::set<int> g_open_fds;    // closed at power-off, so a run never leaks descriptors
FileAccess g_files;          // the host's, from power-on to power-off
std::string g_program_path;  // found when first asked for

// The classic DOS number for a failed open.
uint16_t OpenError(int err, const std::string& path) {
  switch (err) {
    case ENOENT: {
      // A missing file in an existing directory is "file not found"; a missing
      // directory on the way is "path not found".
      const auto slash = path.find_last_of(os::kPathSeparators);
      if (slash == std::string::npos || slash == 0) return kErrFileNotFound;
      if (os::IsDirectory(path.substr(0, slash))) return kErrFileNotFound;
      return kErrPathNotFound;
    }
    case ENOTDIR:
    case ENAMETOOLONG: return kErrPathNotFound;
    case EMFILE:
    case ENFILE: return kErrTooManyOpenFiles;
    default: return kErrAccessDenied;  // EACCES, EPERM, EISDIR and the rest refuse access
  }
}

bool Fail(uint16_t code, IoCheck check) {
  if (check == IoCheck::Stop) RunError(code);
  g_io_result = code;
  return false;
}

}  // namespace

void CloseAllFiles() {
  for (int fd : g_open_fds) os::Close(fd);
  g_open_fds.clear();
}

void IoReset(FileAccess files) {
  CloseAllFiles();
  g_io_result = 0;
  g_files = std::move(files);
  g_program_path.clear();
}

}  // namespace pc

const std::string& ProgramPath() {
  using namespace pc;
  if (g_program_path.empty()) {
    g_program_path = g_files.program_path;
    if (g_program_path.empty()) g_program_path = os::OwnExecutable();
  }
  return g_program_path;
}

bool FileOpen(File& f, const std::string& path, IoCheck check) {
  using namespace pc;
  FileClose(f);  // opening an open file again starts it afresh
  const bool own = g_files.program_fd >= 0 && path == g_files.program_path;
  const int fd = own ? os::Duplicate(g_files.program_fd) : os::OpenRead(path);
  if (fd < 0) return Fail(OpenError(errno, path), check);
  uint64_t size = 0;
  if (!os::RegularSize(fd, size)) {
    os::Close(fd);
    return Fail(kErrAccessDenied, check);
  }
  g_open_fds.insert(fd);
  f.fd = fd;
  // Sizes are 32-bit as in the run time this models; a larger file reads as its first 4 GB.
  f.size = size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(size);
  f.pos = 0;
  return true;
}

bool FileSeek(File& f, uint32_t pos, IoCheck check) {
  using namespace pc;
  if (f.fd < 0 || !g_open_fds.count(f.fd)) return Fail(kErrFileNotOpen, check);
  // A position beyond the end is allowed; the next read there is short (error 100).
  f.pos = pos;
  return true;
}

bool FileRead(File& f, void* buf, uint32_t count, IoCheck check) {
  using namespace pc;
  if (f.fd < 0 || !g_open_fds.count(f.fd)) return Fail(kErrFileNotOpen, check);
  uint8_t* out = static_cast<uint8_t*>(buf);
  uint32_t done = 0;
  while (done < count) {
    const int64_t n = os::ReadAt(f.fd, out + done, count - done, uint64_t{f.pos} + done);
    if (n <= 0) break;
    done += static_cast<uint32_t>(n);
  }
  f.pos += done;  // the position moves past what was read, even on a short read
  if (done < count) return Fail(kErrDiskRead, check);
  return true;
}

void FileClose(File& f) {
  using namespace pc;
  if (f.fd >= 0 && g_open_fds.erase(f.fd)) os::Close(f.fd);
  f.fd = -1;
  f.size = 0;
  f.pos = 0;
}

uint16_t IoResult() {
  uint16_t r = pc::g_io_result;
  pc::g_io_result = 0;
  return r;
}
