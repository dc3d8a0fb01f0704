// snowstar-wasm-tail: the tail (module, star object, text) for a WebAssembly program.
//
// A .wasm file must end with whole sections, so the tail goes into a custom section
// named "snowstar.tail" at the file's end, which the browser ignores. The program reads
// the file as its own, as the desktop program reads its executable: ModuleOffset and
// StarOffset are positions in the .wasm file, patched into its data like there.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/tail/tail.h"

namespace {

bool Read(const char* path, std::vector<uint8_t>& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// Custom section id, its size as a 5-byte LEB128 (fixed width, so the size is known
// before the header is written), and its name.
void SectionHeader(std::vector<uint8_t>& out, uint32_t payload) {
  static const char kName[] = "snowstar.tail";
  const uint32_t size = 1 + uint32_t(sizeof kName - 1) + payload;
  out.push_back(0);
  for (int i = 0; i < 5; ++i)
    out.push_back(uint8_t(((size >> (7 * i)) & 0x7F) | (i < 4 ? 0x80 : 0)));
  out.push_back(uint8_t(sizeof kName - 1));
  out.insert(out.end(), kName, kName + sizeof kName - 1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: snowstar-wasm-tail PROGRAM.wasm MODULE STAR TEXT OUT.wasm\n");
    return 2;
  }
  std::vector<uint8_t> program, module, star, text;
  const char* what[] = {"program", "module", "star object", "text"};
  std::vector<uint8_t>* parts[] = {&program, &module, &star, &text};
  for (int i = 0; i < 4; ++i) {
    if (!Read(argv[i + 1], *parts[i])) {
      std::fprintf(stderr, "snowstar-wasm-tail: cannot read the %s %s\n", what[i], argv[i + 1]);
      return 1;
    }
  }
  if (program.size() < 8 || program[0] != 0 || program[1] != 'a' || program[2] != 's' ||
      program[3] != 'm') {
    std::fprintf(stderr, "snowstar-wasm-tail: %s is not a WebAssembly module\n", argv[1]);
    return 1;
  }
  SectionHeader(program, uint32_t(module.size() + star.size() + text.size()));
  std::vector<uint8_t> out;
  tail::Layout layout;
  std::string error;
  if (!tail::BuildProgramFile(program, module, star, text, out, layout, error)) {
    std::fprintf(stderr, "snowstar-wasm-tail: %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  const std::string tmp = std::string(argv[5]) + ".tmp";
  {
    std::ofstream o(tmp, std::ios::binary | std::ios::trunc);
    o.write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
    if (!o) {
      std::fprintf(stderr, "snowstar-wasm-tail: cannot write %s\n", tmp.c_str());
      std::remove(tmp.c_str());
      return 1;
    }
  }
  if (std::rename(tmp.c_str(), argv[5]) != 0) {
    std::fprintf(stderr, "snowstar-wasm-tail: cannot write %s\n", argv[5]);
    std::remove(tmp.c_str());
    return 1;
  }
  return 0;
}
