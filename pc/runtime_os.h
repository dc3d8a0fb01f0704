// The system calls under the run-time library's file access, one set for each system
// (runtime_os.cpp, runtime_os_win.cpp); the run-time's own rules stand once above them.
#pragma once
#include <cstdint>
#include <string>

namespace pc::os {

// The characters that part a path's folders.
extern const char kPathSeparators[];
// Whether path names an existing folder.
bool IsDirectory(const std::string& path);
// The running program's own file, or "" when the system does not say.
std::string OwnExecutable();
// A descriptor reading path (not inherited by children), or -1 with errno set.
int OpenRead(const std::string& path);
// A second descriptor on fd's file, or -1.
int Duplicate(int fd);
// The size of fd's file; false when it cannot be had or the file is a folder.
bool RegularSize(int fd, uint64_t& size);
// Up to count bytes at pos into out; the count read (0 at the end), or -1 on an error.
int64_t ReadAt(int fd, void* out, uint32_t count, uint64_t pos);
void Close(int fd);

}  // namespace pc::os
