// snowstar-tail: appends the module, the star object and a text to the linked program and
// patches their positions into it.
#include <iostream>

#include "tools/tail/tail.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: snowstar-tail PROGRAM MODULE STAR TEXT\n"
                 "Appends MODULE, the star object STAR and TEXT to PROGRAM and writes their\n"
                 "positions into the program's tail record. Running it again on the result\n"
                 "rebuilds the same tail.\n";
    return 2;
  }
  tail::Layout layout;
  std::string error;
  if (!tail::AppendTail(argv[1], argv[2], argv[3], argv[4], layout, error)) {
    std::cerr << "snowstar-tail: " << error << "\n";
    return 1;
  }
  std::cout << "snowstar-tail: " << argv[1] << ": module at " << layout.module_offset
            << ", star object at " << layout.star_offset << ", text at " << layout.text_offset
            << ", " << layout.total_size << " bytes in all\n";
  return 0;
}
