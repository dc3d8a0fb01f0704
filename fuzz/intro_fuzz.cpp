// Fuzz target: the intro's whole start-up on a program file whose tail is the input, then
// a few frames of the show, Esc, and the closing sequence, on the headless host.
// The input's last four bytes give the star object's position within the tail
// (little-endian, taken modulo the tail's size); the module starts the tail.
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "host/headless/headless.h"
#include "intro/intro.h"
#include "player/song.h"

namespace {

constexpr uint32_t kExecutableBytes = 64;
constexpr uint64_t kEscFrame = 3;
constexpr uint64_t kFrameCap = 2000;  // the closing sequence takes well under this

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const size_t tail = size - 4;
  uint32_t star = 0;
  std::memcpy(&star, data + tail, 4);
  star = tail ? static_cast<uint32_t>(star % tail) : 0;

  std::string image(kExecutableBytes, '\x90');
  image.append(reinterpret_cast<const char*>(data), tail);
  fuzzsupport::MemoryFile file(reinterpret_cast<const uint8_t*>(image.data()), image.size());

  headless::Options o;
  o.config = fuzzsupport::FuzzConfig(file.path());
  o.keys = {{kEscFrame, 0x01}, {kEscFrame + 1, 0x81}};
  o.rand_seed = 1;
  o.max_frames = kFrameCap;
  o.capture_stderr = false;
  ModuleOffset = kExecutableBytes;
  StarOffset = kExecutableBytes + star;
  // Run catches the run-time error stop and the cap; either is a defined outcome.
  headless::Run(IntroMain, o);
  ModuleOffset = 0;
  StarOffset = 0;
  pc::PowerOff();
  return 0;
}
