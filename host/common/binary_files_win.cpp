// Every file in binary mode on Windows, from the start: open() and fopen() without a mode
// letter, and the standard streams (a sound file written to standard output keeps its
// bytes, and a line ends in LF as on the other systems). Linked into every program.
#include <fcntl.h>
#include <io.h>
#include <stdlib.h>

namespace {

[[maybe_unused]] const bool g_binary_files = [] {
  *__p__fmode() = _O_BINARY;
  for (int fd = 0; fd <= 2; ++fd) _setmode(fd, _O_BINARY);
  return true;
}();

}  // namespace
