// A tiny program with a tail record: prints the patched positions and what lies there in
// its own file, so tests can check a real linked executable after the tail tool ran.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "player/song.h"

int main(int, char** argv) {
  std::ifstream self(argv[0], std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(self)), std::istreambuf_iterator<char>());
  std::string signature = "none", tag = "none";
  if (ModuleOffset != 0 && ModuleOffset + 1084 <= bytes.size()) {
    signature.assign(bytes.data() + ModuleOffset + 1080, 4);
  }
  if (StarOffset != 0 && StarOffset + 4 <= bytes.size()) tag.assign(bytes.data() + StarOffset, 4);
  std::printf("%u %u %s %s\n", static_cast<unsigned>(ModuleOffset),
              static_cast<unsigned>(StarOffset), signature.c_str(), tag.c_str());
  return 0;
}
