// Output files on Windows: written to a temporary beside the final name and moved over it
// (MoveFileExW, which replaces the old file in one step) only when complete.
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <random>

#include "host/common/output_file.h"
#include "host/common/text_win.h"

namespace host {
namespace {

constexpr size_t kBufferBytes = size_t{1} << 18;  // 256 KB: few system calls, little memory

// Temporary files to remove when Ctrl-C, Ctrl-Break or closing the console ends the
// process. Plain arrays: the handler runs on a thread of its own while the program goes
// on, so it may only touch memory that is never reallocated.
constexpr int kSlots = 16;
constexpr size_t kMaxTempChars = 32768;  // the longest path Windows has
std::array<std::array<wchar_t, kMaxTempChars>, kSlots> g_temp_paths;
std::array<std::atomic<int>, kSlots> g_slot_used{};

int TakeSlot(const std::wstring& path) {
  if (path.size() >= kMaxTempChars) return -1;
  for (int i = 0; i < kSlots; ++i) {
    int expected = 0;
    if (!g_slot_used[i].compare_exchange_strong(expected, 2)) continue;
    std::memcpy(g_temp_paths[i].data(), path.c_str(), (path.size() + 1) * sizeof(wchar_t));
    g_slot_used[i] = 1;
    return i;
  }
  return -1;
}

void FreeSlot(int slot) {
  if (slot >= 0) g_slot_used[slot] = 0;
}

void RemoveTemporaries() {
  for (int i = 0; i < kSlots; ++i)
    if (g_slot_used[i] == 1) DeleteFileW(g_temp_paths[i].data());
}

// The console's events that end a process, as the signals that end one elsewhere: the
// temporaries go, then the process ends as an interrupted console program does.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: RemoveTemporaries(); ExitProcess(STATUS_CONTROL_C_EXIT);
  }
  return FALSE;
}

bool IsSlash(char c) { return c == '/' || c == '\\'; }

size_t LastSlash(const std::string& path) { return path.find_last_of("/\\"); }

std::string Folder(const std::string& path) {
  const size_t slash = LastSlash(path);
  if (slash == std::string::npos) {
    // "C:name" is in drive C's current folder.
    return path.size() >= 2 && path[1] == ':' ? path.substr(0, 2) : ".";
  }
  if (slash == 0 || (slash == 2 && path[1] == ':')) return path.substr(0, slash + 1);
  return path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  const size_t slash = LastSlash(path);
  if (slash == std::string::npos) return path.size() >= 2 && path[1] == ':' ? path.substr(2) : path;
  return path.substr(slash + 1);
}

// Windows' reserved device names (CON, NUL, COM1, ...) and the standard streams' names.
bool IsDeviceName(const std::string& path) {
  std::string base = BaseName(path);
  const size_t dot = base.find('.');
  if (dot != std::string::npos) base.resize(dot);
  for (char& c : base) c = char(std::toupper(static_cast<unsigned char>(c)));
  if (base == "CON" || base == "NUL" || base == "PRN" || base == "AUX" || base == "CONOUT$")
    return true;
  return base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) &&
         base[3] >= '1' && base[3] <= '9';
}

// Standard output and error by name.
int DescriptorNamed(const std::string& path) {
  if (path == "-" || path == "/dev/stdout") return 1;
  if (path == "/dev/stderr") return 2;
  return -1;
}

// What the system says of path: attributes, or INVALID_FILE_ATTRIBUTES.
DWORD Attributes(const std::string& path) { return GetFileAttributesW(Utf8ToWide(path).c_str()); }

std::string ErrorText(int err) { return std::strerror(err); }

// The final name's file, with links followed: a link stays a link to the new file.
std::string Resolved(const std::string& path) {
  HANDLE h = CreateFileW(Utf8ToWide(path).c_str(), 0,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return path;
  std::wstring out(MAX_PATH, L'\0');
  DWORD n = GetFinalPathNameByHandleW(h, out.data(), DWORD(out.size()), FILE_NAME_NORMALIZED);
  if (n >= out.size()) {
    out.resize(n + 1);
    n = GetFinalPathNameByHandleW(h, out.data(), DWORD(out.size()), FILE_NAME_NORMALIZED);
  }
  CloseHandle(h);
  if (n == 0 || n >= out.size()) return path;
  out.resize(n);
  // The long form \\?\C:\... only when a plain one cannot say it.
  if (out.compare(0, 4, L"\\\\?\\") == 0 && out.size() < MAX_PATH + 4 &&
      out.compare(4, 4, L"UNC\\") != 0)
    out.erase(0, 4);
  return WideToUtf8(out);
}

bool WriteFully(int fd, const char* data, size_t n, int& err) {
  while (n > 0) {
    const unsigned chunk = unsigned(n > (1u << 30) ? (1u << 30) : n);
    const int k = _write(fd, data, chunk);
    if (k < 0) {
      err = errno;
      return false;
    }
    data += k;
    n -= size_t(k);
  }
  return true;
}

}  // namespace

OutputFile::~OutputFile() { Abandon(); }

bool OutputFile::Open(const std::string& path, std::string& error, const std::string& reuse) {
  // The earlier file's storage is not taken over here: it goes, and a new temporary is made.
  const bool ok = Open(path, error);
  if (!reuse.empty() && reuse != path) DeleteFileW(Utf8ToWide(reuse).c_str());
  return ok;
}

bool OutputFile::Open(const std::string& path, std::string& error) {
  Abandon();
  failed_ = false;
  reused_ = false;
  saved_errno_ = 0;
  written_bytes_ = 0;
  buffer_.clear();
  buffer_.reserve(kBufferBytes);
  path_ = path;
  if (path.empty()) {
    error = "no output file named";
    return false;
  }
  if (const int named = DescriptorNamed(path); named >= 0) {
    fd_ = named == 1 ? 1 : _dup(named);
    if (fd_ < 0) {
      error = "cannot write '" + path + "': " + ErrorText(errno);
      return false;
    }
    _setmode(fd_, _O_BINARY);
    to_stdout_ = true;
    return true;
  }
  const DWORD attributes = Attributes(path);
  if (IsDeviceName(path) ||
      (attributes == INVALID_FILE_ATTRIBUTES && path.compare(0, 4, "\\\\.\\") == 0)) {
    // A device (NUL, a named pipe): stream into it; there is nothing to replace.
    fd_ = _wopen(Utf8ToWide(path).c_str(), _O_WRONLY | _O_BINARY | _O_NOINHERIT);
    if (fd_ < 0) {
      error = "cannot write '" + path + "': " + ErrorText(errno);
      return false;
    }
    to_stdout_ = true;
    return true;
  }
  std::string final_path = path;
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
      error = "cannot write '" + path + "': it is a folder";
      return false;
    }
    if (attributes & FILE_ATTRIBUTE_READONLY) {
      error = "cannot write '" + path + "': " + ErrorText(EACCES);
      return false;
    }
    final_path = Resolved(path);
  }
  const std::string folder = Folder(final_path);
  std::string base = BaseName(final_path);
  // The temporary's name beside it: ".BASE.XXXXXX", base cut (where a UTF-8 character
  // begins) so that the name stays within the 255 characters a name may have.
  constexpr size_t kRoom = 255 - 8;
  size_t keep = std::min(base.size(), kRoom);
  while (keep > 0 && keep < base.size() && (uint8_t(base[keep]) & 0xC0) == 0x80) --keep;
  base.resize(keep);
  const std::string prefix =
      (folder == "." ? std::string() : folder + (IsSlash(folder.back()) ? "" : "\\")) + "." + base +
      ".";
  std::random_device seed;
  std::mt19937 random(seed());
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  int open_errno = 0;
  for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
    std::string temp = prefix;
    for (int i = 0; i < 6; ++i) temp += kChars[random() % (sizeof kChars - 1)];
    const std::wstring wide = Utf8ToWide(temp);
    // Hidden, as a dot file is elsewhere; made exclusively, so no other file is taken.
    HANDLE h =
        CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                    nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      const DWORD e = GetLastError();
      if (e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS) continue;
      open_errno = e == ERROR_ACCESS_DENIED ? EACCES : e == ERROR_PATH_NOT_FOUND ? ENOENT : EIO;
      error = "cannot write '" + path + "': " + SystemMessage(e);
      return false;
    }
    fd_ = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDWR | _O_BINARY);
    if (fd_ < 0) {
      open_errno = errno;
      CloseHandle(h);
      DeleteFileW(wide.c_str());
      break;
    }
    slot_ = TakeSlot(wide);
    temp_path_ = temp;
  }
  if (fd_ < 0) {
    error = "cannot write '" + path + "': " + ErrorText(open_errno ? open_errno : EEXIST);
    return false;
  }
  to_stdout_ = false;
  path_ = final_path;
  return true;
}

bool OutputFile::Flush() {
  if (failed_) return false;
  if (!buffer_.empty() && !WriteFully(fd_, buffer_.data(), buffer_.size(), saved_errno_))
    failed_ = true;
  buffer_.clear();
  return !failed_;
}

bool OutputFile::Write(const void* data, size_t length_bytes) {
  if (fd_ < 0 || failed_) return false;
  const char* p = static_cast<const char*>(data);
  if (buffer_.size() + length_bytes > kBufferBytes) {
    if (!Flush()) return false;
    if (length_bytes >= kBufferBytes) {
      if (!WriteFully(fd_, p, length_bytes, saved_errno_)) failed_ = true;
      if (!failed_) written_bytes_ += length_bytes;
      return !failed_;
    }
  }
  buffer_.append(p, length_bytes);
  written_bytes_ += length_bytes;
  return true;
}

bool OutputFile::WriteAt(uint64_t offset_bytes, const void* data, size_t length_bytes) {
  if (fd_ < 0 || failed_ || to_stdout_) return false;
  if (!Flush()) return false;
  const int64_t end = _lseeki64(fd_, 0, SEEK_CUR);
  if (end < 0 || _lseeki64(fd_, int64_t(offset_bytes), SEEK_SET) < 0 ||
      !WriteFully(fd_, static_cast<const char*>(data), length_bytes, saved_errno_) ||
      _lseeki64(fd_, end, SEEK_SET) < 0) {
    if (saved_errno_ == 0) saved_errno_ = errno;
    failed_ = true;
    return false;
  }
  return true;
}

bool OutputFile::Commit(std::string& error) {
  if (fd_ < 0) {
    error = "no output open";
    return false;
  }
  const std::string shown = path_ == "-" ? std::string("standard output") : "'" + path_ + "'";
  Flush();
  if (to_stdout_) {
    const bool ok = !failed_;
    if (fd_ != 1 && _close(fd_) != 0 && ok) saved_errno_ = errno, failed_ = true;
    fd_ = -1;
    if (failed_) error = "writing " + shown + " failed: " + ErrorText(saved_errno_);
    return !failed_;
  }
  if (!failed_ && _commit(fd_) != 0) saved_errno_ = errno, failed_ = true;
  if (!failed_ && _close(fd_) != 0)
    saved_errno_ = errno, failed_ = true;
  else if (failed_)
    _close(fd_);
  fd_ = -1;
  std::string why;
  // The file at the final name may have become read-only meanwhile.
  const DWORD attributes = Attributes(path_);
  if (!failed_ && attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
    saved_errno_ = EACCES, failed_ = true;
  const std::wstring temp = Utf8ToWide(temp_path_);
  if (!failed_) {
    SetFileAttributesW(temp.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!MoveFileExW(temp.c_str(), Utf8ToWide(path_).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      why = SystemMessage(GetLastError());
      failed_ = true;
    }
  }
  if (failed_) {
    error = "writing " + shown + " failed: " + (why.empty() ? ErrorText(saved_errno_) : why);
    DeleteFileW(temp.c_str());
  }
  FreeSlot(slot_);
  slot_ = -1;
  temp_path_.clear();
  return !failed_;
}

void OutputFile::Abandon() {
  if (fd_ >= 0 && fd_ != 1) _close(fd_);
  fd_ = -1;
  if (!temp_path_.empty()) DeleteFileW(Utf8ToWide(temp_path_).c_str());
  temp_path_.clear();
  FreeSlot(slot_);
  slot_ = -1;
  buffer_.clear();
}

bool CatchSignal(int sig, void (*handler)(int)) {
  void (*old)(int) = std::signal(sig, handler);
  if (old == SIG_ERR) return false;
  if (old == SIG_IGN) {
    std::signal(sig, SIG_IGN);
    return false;
  }
  return true;
}

void RemoveOutputsOnSignal() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

bool IsStreamOutput(const std::string& path) {
  return DescriptorNamed(path) >= 0 || IsDeviceName(path);
}

bool WritesToTerminal(const std::string& path) {
  if (const int named = DescriptorNamed(path); named >= 0) return _isatty(named) != 0;
  std::string base = BaseName(path);
  for (char& c : base) c = char(std::toupper(static_cast<unsigned char>(c)));
  return base == "CON" || base == "CONOUT$";
}

bool SameFile(const std::string& a, const std::string& b) {
  auto id = [](const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
    HANDLE h = CreateFileW(Utf8ToWide(path).c_str(), 0,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const bool ok = GetFileInformationByHandle(h, &info) != 0;
    CloseHandle(h);
    return ok;
  };
  BY_HANDLE_FILE_INFORMATION ia{}, ib{};
  if (!id(a, ia) || !id(b, ib)) return false;
  return ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
         ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
}

}  // namespace host
