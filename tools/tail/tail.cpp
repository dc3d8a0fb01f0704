// The tail tool's work: building the program file and replacing the program atomically.
#include "tools/tail/tail.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/common/input_file.h"

namespace tail {
namespace {

// Rebuilds a program as its linked part followed by module, star object and text. The build step
// works purely in memory: it finds the record by its marker, drops an old tail, checks the parts,
// and patches the module and star offsets into the copy. The file step reads the four inputs under
// size limits, calls the build step, and only then touches the disk, writing a temporary file that
// is renamed over the program. Errors travel up as one message, with the path added on the way.
std::vector<size_t> FindMarkers(const std::vector<uint8_t>& data, size_t limit) {
  std::vector<size_t> found;
  const uint8_t* m = reinterpret_cast<const uint8_t*>(kMarker);
  auto it = data.begin();
  const auto end = data.begin() + static_cast<std::ptrdiff_t>(std::min(limit, data.size()));
  while (true) {
    it = std::search(it, end, m, m + kMarkerSize);
    if (it == end) break;
    found.push_back(static_cast<size_t>(it - data.begin()));
    // Moves on by one byte, not by the marker's length, so overlapping matches are found too.
    ++it;
  }
  return found;
}

// Little-endian whatever the host's byte order; the caller must make sure that four bytes exist
// from at.
uint32_t Get32(const std::vector<uint8_t>& d, size_t at) {
  return static_cast<uint32_t>(d[at]) | static_cast<uint32_t>(d[at + 1]) << 8 |
         static_cast<uint32_t>(d[at + 2]) << 16 | static_cast<uint32_t>(d[at + 3]) << 24;
}

void Put32(std::vector<uint8_t>& d, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) d[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

// The cast restores the sign, so bytes FF FF read as -1 and a negative count can be recognized.
int16_t Get16(const std::vector<uint8_t>& d, size_t at) {
  return static_cast<int16_t>(static_cast<uint16_t>(d[at] | d[at + 1] << 8));
}

// No input of the tail is near these sizes: the linked program (with its debugging
// information) and the module stay far below them, as the program file stays below 4 GiB.
constexpr uint64_t kMaxProgramBytes = uint64_t{1} << 30;
constexpr uint64_t kMaxPartBytes = uint64_t{64} << 20;

// Replaces the reader's message with one that says which input failed. A path already at its start
// is removed first so that it does not appear twice.
bool ReadFile(const std::string& path, const char* what, uint64_t max_bytes,
              std::vector<uint8_t>& out, std::string& error) {
  std::string bytes;
  if (!host::ReadInputFile(path, max_bytes, bytes, error)) {
    const std::string prefix = path + ": ";
    const std::string why = error.rfind(prefix, 0) == 0 ? error.substr(prefix.size()) : error;
    error = path + ": cannot read the " + what + ": " + why;
    return false;
  }
  out.assign(bytes.begin(), bytes.end());
  return true;
}

std::string Offsets(const std::vector<size_t>& at) {
  std::string s;
  for (size_t i = 0; i < at.size(); ++i) s += (i ? ", " : "") + std::to_string(at[i]);
  return s;
}

}  // namespace

// Validates everything before out or layout is touched, so a refused build leaves both unchanged.
// The record must lie wholly inside the linked part, and its marker must occur there exactly once.
bool BuildProgramFile(const std::vector<uint8_t>& program, const std::vector<uint8_t>& module,
                      const std::vector<uint8_t>& star, const std::vector<uint8_t>& text,
                      std::vector<uint8_t>& out, Layout& layout, std::string& error) {
  std::vector<size_t> markers = FindMarkers(program, program.size());
  if (markers.empty()) {
    error = "the tail marker \"" + std::string(kMarker) +
            "\" is missing: not a program with a tail record";
    return false;
  }
  // A program that already has its tail is cut back to the linked part first.
  size_t linked = program.size();
  // The first marker is used because the linked part comes first, so a match inside an old tail
  // lies further on. The size test keeps Get32 within the data.
  if (markers[0] + kRecordSize <= program.size()) {
    uint32_t old_module = Get32(program, markers[0] + kModuleOffsetAt);
    // Zero means that no tail has been appended yet, so the whole file counts as linked.
    if (old_module != 0) {
      // The old module can start no earlier than the record's end and no later than the file's
      // end; any other value would cut the program at a wrong place.
      if (old_module > program.size() || old_module < markers[0] + kRecordSize) {
        error = "the tail record holds a module offset of " + std::to_string(old_module) +
                ", which does not fit the file's " + std::to_string(program.size()) + " bytes";
        return false;
      }
      linked = old_module;
      // Searches again within the linked part only, as the old module, star object or text may
      // contain the marker's bytes by chance.
      markers = FindMarkers(program, linked);
    }
  }
  if (markers.size() != 1) {
    error = "the tail marker \"" + std::string(kMarker) + "\" appears " +
            std::to_string(markers.size()) + " times (at offsets " + Offsets(markers) +
            "): the record to patch is ambiguous";
    return false;
  }
  const size_t record = markers[0];
  // Tested against the linked length, so patching the record cannot write past the copied program.
  if (record + kRecordSize > linked) {
    error = "the tail marker at offset " + std::to_string(record) +
            " is not followed by the two offsets";
    return false;
  }
  if (module.empty()) {
    error = "the module is empty";
    return false;
  }
  if (star.size() < 8) {
    error = "the star object holds " + std::to_string(star.size()) +
            " bytes, less than its 8-byte head";
    return false;
  }
  const long vertices = Get16(star, 4), faces = Get16(star, 6);
  // Six bytes per vertex and per face after the 8-byte head: 3 and 1 need 32. Negative counts are
  // taken as zero here to keep the size in the message sensible; the next test rejects them.
  const long expect = 8 + 6 * std::max(0L, vertices) + 6 * std::max(0L, faces);
  if (vertices < 1 || faces < 1 || static_cast<long>(star.size()) != expect) {
    error = "the star object holds " + std::to_string(star.size()) + " bytes; its counts (" +
            std::to_string(vertices) + " vertices, " + std::to_string(faces) + " faces) need " +
            std::to_string(expect);
    return false;
  }
  // Summed in 64 bits so that the limit test sees the true total; once it passes, the casts to 32
  // bits below lose nothing.
  const uint64_t total = static_cast<uint64_t>(linked) + module.size() + star.size() + text.size();
  if (total > 0xFFFFFFFFu) {
    error = "the program file would exceed 4 GiB";
    return false;
  }
  // With 1000 linked bytes, a module of 200, a star object of 32 and a text of 10, the offsets are
  // 1000, 1200 and 1232, and the total is 1242.
  layout.module_offset = static_cast<uint32_t>(linked);
  layout.star_offset = static_cast<uint32_t>(linked + module.size());
  layout.text_offset = static_cast<uint32_t>(layout.star_offset + star.size());
  layout.total_size = static_cast<uint32_t>(total);
  out.assign(program.begin(), program.begin() + static_cast<std::ptrdiff_t>(linked));
  // Only the module and star offsets go into the record; the text's position is returned in layout
  // alone.
  Put32(out, record + kModuleOffsetAt, layout.module_offset);
  Put32(out, record + kStarOffsetAt, layout.star_offset);
  out.insert(out.end(), module.begin(), module.end());
  out.insert(out.end(), star.begin(), star.end());
  out.insert(out.end(), text.begin(), text.end());
  return true;
}

bool AppendTail(const std::string& program_path, const std::string& module_path,
                const std::string& star_path, const std::string& text_path, Layout& layout,
                std::string& error) {
  std::vector<uint8_t> program, module, star, text, out;
  // The program is replaced by a renamed file, so it must be a file (not a device).
  struct stat program_st {};
  // A path that cannot be examined, or a directory, is not refused here but passes on to ReadFile.
  if (stat(program_path.c_str(), &program_st) == 0 && !S_ISREG(program_st.st_mode) &&
      !S_ISDIR(program_st.st_mode)) {
    error = program_path + ": cannot read the program: not a regular file";
    return false;
  }
  if (!ReadFile(program_path, "program", kMaxProgramBytes, program, error) ||
      !ReadFile(module_path, "module", kMaxPartBytes, module, error) ||
      !ReadFile(star_path, "star object", kMaxPartBytes, star, error) ||
      !ReadFile(text_path, "trailing text", kMaxPartBytes, text, error)) {
    return false;
  }
  if (!BuildProgramFile(program, module, star, text, out, layout, error)) {
    error = program_path + ": " + error;
    return false;
  }
  // Taken for the permission bits, which the new file receives before it replaces the program.
  struct stat st {};
  if (stat(program_path.c_str(), &st) != 0) {
    error = program_path + ": " + std::strerror(errno);
    return false;
  }
  // In the program's own directory, since rename cannot cross file systems. mkstemp overwrites the
  // six X characters, so temp then holds the real name.
  std::string temp = program_path + ".tail-XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) {
    error = program_path + ": cannot create a file beside it: " + std::strerror(errno);
    return false;
  }
  // The message is built first because close and unlink may change errno. Use this only while fd
  // is open.
  auto fail = [&](const std::string& what) {
    error = temp + ": " + what + ": " + std::strerror(errno);
    close(fd);
    unlink(temp.c_str());
    return false;
  };
  size_t done = 0;
  // write may accept only part of the data, so the loop continues from done; a call interrupted by
  // a signal is simply repeated.
  while (done < out.size()) {
    ssize_t n = write(fd, out.data() + done, out.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("cannot write");
    }
    done += static_cast<size_t>(n);
  }
  // mkstemp creates the file for its owner alone, so without this the program would lose its
  // execute permission.
  if (fchmod(fd, st.st_mode & 07777) != 0) return fail("cannot set the mode");
  // The data must reach the disk before the rename, or a crash could leave the program's name on
  // an incomplete file.
  if (fsync(fd) != 0) return fail("cannot flush");
  // Handled without fail, which would close the descriptor a second time.
  if (close(fd) != 0) {
    error = temp + ": cannot close: " + std::strerror(errno);
    unlink(temp.c_str());
    return false;
  }
  if (rename(temp.c_str(), program_path.c_str()) != 0) {
    error = program_path + ": cannot replace the file: " + std::strerror(errno);
    unlink(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace tail
