// The run-time library's system calls on Windows: the C library's descriptors in binary
// mode, UTF-8 paths taken to the system in UTF-16.
#include "pc/runtime_os.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <iterator>

namespace pc::os {
namespace {

// Paths are UTF-8; the system's functions that take any name take UTF-16.
std::wstring Wide(const std::string& s) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0);
  std::wstring w(size_t(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), w.data(), n);
  return w;
}

}  // namespace

const char kPathSeparators[] = "/\\";

bool IsDirectory(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::string OwnExecutable() {
  wchar_t buf[32768];
  const DWORD n = GetModuleFileNameW(nullptr, buf, DWORD(std::size(buf)));
  std::string path;
  if (n > 0 && n < std::size(buf)) {
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, buf, int(n), nullptr, 0, nullptr, nullptr);
    path.resize(size_t(bytes));
    WideCharToMultiByte(CP_UTF8, 0, buf, int(n), path.data(), bytes, nullptr, nullptr);
  }
  return path;
}

int OpenRead(const std::string& path) {
  return _wopen(Wide(path).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}

int Duplicate(int fd) { return _dup(fd); }

bool RegularSize(int fd, uint64_t& size) {
  struct _stat64 st;
  if (_fstat64(fd, &st) != 0 || (st.st_mode & _S_IFMT) == _S_IFDIR) return false;
  size = static_cast<uint64_t>(st.st_size);
  return true;
}

int64_t ReadAt(int fd, void* out, uint32_t count, uint64_t pos) {
  if (_lseeki64(fd, static_cast<int64_t>(pos), SEEK_SET) < 0) return -1;
  return _read(fd, out, count);
}

void Close(int fd) { _close(fd); }

}  // namespace pc::os
