// Output files that never lose data: written beside the final name and renamed over it
// only when complete, every write checked, removed again on failure or on a signal.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace host {

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();  // abandons an output that was not committed
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Opens a temporary file beside path (same folder, so the rename is atomic; its name is
  // shortened to fit the folder's name limit). "-" writes to standard output, a name of
  // an open descriptor (/dev/stdout, /dev/fd/N, /proc/self/fd/N) to that descriptor, and
  // a path that names a device or a pipe is written directly; none of them is seekable.
  // A link to a file is followed, so the link stays. An existing file at path is left
  // untouched until Commit, and one the user may not write (or a read-only one) is
  // refused, as it is again at Commit. Returns false with a message in error.
  bool Open(const std::string& path, std::string& error);
  // As Open, where the caller discards the file at `reuse` (a name in path's folder):
  // the temporary takes that file's place and storage, its bytes written over and cut
  // to the new length at Commit, so no new file's pages are allocated and no old ones
  // freed. Only a regular file of this user with no other name is taken; anything else
  // at `reuse` is removed and a new temporary made. Either way nothing is left at `reuse`
  // (which may be path itself: the finished file then keeps that file's permissions).
  bool Open(const std::string& path, std::string& error, const std::string& reuse);
  // Appends bytes; false once any write failed (disk full, closed pipe).
  bool Write(const void* data, size_t length_bytes);
  // Overwrites bytes already written (a header patched at the end). Files only.
  bool WriteAt(uint64_t offset_bytes, const void* data, size_t length_bytes);
  // Flushes, closes and renames the file over its final name. A failed write before, or a
  // failed flush, close or rename now, removes the temporary file and returns false.
  bool Commit(std::string& error);
  // Removes the temporary file; the final name keeps what it held before.
  void Abandon();

  bool is_open() const { return fd_ >= 0; }
  bool seekable() const { return !to_stdout_; }
  bool failed() const { return failed_; }
  const std::string& path() const { return path_; }
  // The temporary file beside path, for a library that opens and writes the file itself
  // (Commit then renames what it wrote). Empty for a stream.
  const std::string& temp_path() const { return temp_path_; }
  uint64_t length_bytes() const { return written_bytes_; }

 private:
  bool Flush();
  int fd_ = -1;
  bool to_stdout_ = false;
  bool failed_ = false;
  bool reused_ = false;     // the temporary holds an earlier file's bytes past what is written
  unsigned temp_mode_ = 0;  // the permissions the finished file gets
  int saved_errno_ = 0;
  int slot_ = -1;  // the temporary's entry in the signal clean-up table
  std::string path_;
  std::string temp_path_;
  uint64_t written_bytes_ = 0;
  std::string buffer_;
};

// On SIGINT, SIGTERM, SIGQUIT, SIGHUP, SIGPIPE, SIGXFSZ, SIGXCPU, SIGUSR1, SIGUSR2,
// SIGALRM, SIGVTALRM and SIGPROF (each signal that ends a process by default and can be
// caught), removes every open OutputFile's
// temporary file, then dies of the same signal (so the exit status is the signal's usual
// one). A signal ignored at start stays ignored (nohup keeps a render going). Idempotent.
void RemoveOutputsOnSignal();

// Installs handler for sig (no flags, nothing blocked) unless sig is ignored now: a signal
// the parent set to be ignored (nohup, SIGINT of a background job) stays ignored. Called
// before the process changes sig itself, "now" is how it started. True when installed.
bool CatchSignal(int sig, void (*handler)(int));

// True when output to path goes into a stream, not a file replaced at the end: "-", a
// descriptor's name, an existing device or pipe.
bool IsStreamOutput(const std::string& path);
// True when output to path would land on a terminal ("-" or /dev/stdout on one, /dev/tty).
bool WritesToTerminal(const std::string& path);

// True when both paths name the same existing file (also through links or other names).
bool SameFile(const std::string& a, const std::string& b);

}  // namespace host
