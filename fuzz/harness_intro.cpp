// The intro's whole start-up on a program file whose tail is the input, a few frames of
// the show, Esc, and the closing sequence, on the headless host.
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "fuzz/harness.h"
#include "host/headless/headless.h"
#include "intro/intro.h"
#include "player/song.h"

namespace fuzzsupport {
namespace {

constexpr uint32_t kExecutableBytes = 64;
constexpr uint64_t kEscFrame = 3;
constexpr uint64_t kFrameCap = 2000;  // the closing sequence takes well under this

}  // namespace

Outcome RunIntroInput(const uint8_t* data, size_t size) {
  Outcome o;
  // The last four bytes: the star object's position in the tail (little-endian, modulo
  // the tail's size); the module starts the tail. A shorter input is all tail, star at 0.
  const size_t tail = size >= 4 ? size - 4 : size;
  uint32_t star = 0;
  if (size >= 4) std::memcpy(&star, data + tail, 4);
  star = tail ? static_cast<uint32_t>(star % tail) : 0;

  std::string image(kExecutableBytes, '\x90');
  image.append(reinterpret_cast<const char*>(data), tail);
  MemoryFile file(reinterpret_cast<const uint8_t*>(image.data()), image.size());

  headless::Options options;
  options.config = FuzzConfig(file.path());
  options.keys = {{kEscFrame, 0x01}, {kEscFrame + 1, 0x81}};
  options.rand_seed = 1;
  options.max_frames = kFrameCap;
  options.capture_stderr = false;
  ModuleOffset = kExecutableBytes;
  StarOffset = kExecutableBytes + star;
  // Run catches the run-time error stop and the cap; either is a defined outcome.
  const headless::Result r = headless::Run(IntroMain, options);
  o.exit_code = r.exit_code;
  o.stopped = r.exit_code != 0;
  o.frames = r.frames;
  o.capped = r.capped;
  o.load_status = uint16_t(LoadStatus);
  o.loaded = ModuleLoaded != 0;
  ModuleOffset = 0;
  StarOffset = 0;
  pc::PowerOff();
  return o;
}

}  // namespace fuzzsupport
