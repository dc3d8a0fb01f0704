// The clearing of a re-used capture folder.
#include "apps/capture/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

namespace capture {
namespace {

// frame-NNNNN.png as this tool names its frames (five digits or more).
bool IsFrameName(const std::string& name) {
  constexpr size_t kPrefix = 6, kSuffix = 4;  // "frame-", ".png"
  if (name.size() < kPrefix + 5 + kSuffix) return false;
  if (name.compare(0, kPrefix, "frame-") != 0) return false;
  if (name.compare(name.size() - kSuffix, kSuffix, ".png") != 0) return false;
  for (size_t i = kPrefix; i < name.size() - kSuffix; ++i)
    if (!std::isdigit(static_cast<unsigned char>(name[i]))) return false;
  return true;
}

}  // namespace

bool PrepareFolder(const std::string& dir, std::string& error, std::string* reuse_wav, bool quiet) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (reuse_wav) reuse_wav->clear();
  fs::create_directories(dir, ec);
  if (ec) {
    error = "cannot create " + dir + ": " + ec.message();
    return false;
  }
  if (!fs::is_directory(dir, ec)) {
    error = "--out " + dir + " is not a folder";
    return false;
  }
  // What an earlier capture left, every file of it checked before any is removed: one
  // the user may not write (or a read-only one) is not replaced.
  std::vector<fs::path> ours;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!(IsFrameName(name) || name == "show.wav") || !it->is_regular_file(ec)) continue;
    const bool read_only =
        (it->status(ec).permissions() & (fs::perms::owner_write | fs::perms::group_write |
                                         fs::perms::others_write)) == fs::perms::none;
#ifdef _WIN32
    const bool may_write = _waccess(it->path().c_str(), 2) == 0;
#else
    const bool may_write = faccessat(AT_FDCWD, it->path().c_str(), W_OK, AT_EACCESS) == 0;
#endif
    if (read_only || !may_write) {
      error = "cannot replace " + it->path().string() +
              " of an earlier capture: " + std::strerror(read_only ? EACCES : errno);
      return false;
    }
    ours.push_back(it->path());
  }
  uint64_t frames = 0;
  bool wav = false;
  for (const fs::path& p : ours) {
    if (p.filename() == "show.wav") {
      wav = true;
      if (reuse_wav && fs::is_regular_file(fs::symlink_status(p, ec))) {
        *reuse_wav = p.string();
        continue;
      }
      if (!fs::remove(p, ec)) break;
    } else {
      if (!fs::remove(p, ec)) break;
      ++frames;
    }
  }
  if (ec) {
    error = "cannot clear the earlier capture in " + dir + ": " + ec.message() +
            " (two shows must not mix; choose another --out folder)";
    return false;
  }
  if ((frames || wav) && !quiet) {
    std::string what;
    if (frames) what = std::to_string(frames) + (frames == 1 ? " frame" : " frames");
    if (wav) what += std::string(frames ? " and " : "") + "show.wav";
    std::fprintf(stderr, "snowstar-capture: removed %s of an earlier capture from %s\n",
                 what.c_str(), dir.c_str());
  }
  return true;
}

}  // namespace capture
