// snowstar-icon: writes the show's star icon as a PNG of the given size (for the desktop
// entry's icon theme).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/common/png_writer.h"
#include "host/common/star_icon.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: snowstar-icon SIZE OUT.png\n");
    return 2;
  }
  const int size = std::atoi(argv[1]);
  if (size < 8 || size > 1024) {
    std::fprintf(stderr, "snowstar-icon: size must be 8 to 1024 pixels\n");
    return 2;
  }
  std::string error;
  if (!host::SavePng(argv[2], host::StarIcon(size), size, size, error, true)) {
    std::fprintf(stderr, "snowstar-icon: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
