// snowstar-star: turns the star mesh's text form into the binary star object.
#include <iostream>

#include "tools/star/star_object.h"

// Reads, parses, serializes and writes in that order, so a mesh with errors never reaches the
// output path; exits with 2 for wrong arguments and 1 for any later failure.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: snowstar-star STAR.txt STAR.bin\n"
                 "Checks the star mesh STAR.txt and writes the binary star object.\n";
    return 2;
  }
  embed::Diagnostics diag;
  std::string text;
  star::StarObject obj;
  // A failed read skips the parse; both report through diag.
  if (!embed::ReadTextFile(argv[1], text, diag) || !star::ParseStar(text, argv[1], obj, diag)) {
    std::cerr << diag.Text() << "snowstar-star: nothing written\n";
    return 1;
  }
  const std::vector<uint8_t> bytes = star::SerializeStar(obj);
  const std::string out_path = argv[2];
  return embed::WriteFileAtomically(out_path, std::string(bytes.begin(), bytes.end())) ? 0 : 1;
}
