// The star object: bytes as the tail from StarOffset on, LoadStar, frames of DrawStar.
#include <string>

#include "fuzz/fuzz_support.h"
#include "fuzz/harness.h"
#include "gfx/vga.h"
#include "intro/intro.h"
#include "pc/runtime.h"
#include "player/song.h"

namespace fuzzsupport {
namespace {

constexpr uint32_t kExecutableBytes = 64;  // bytes standing for the program before its tail

// Star heights of the show: entering from the top, behind the text, parked, sunk.
constexpr int16_t kHeights[] = {-65, 0, 45, 100, 199};

}  // namespace

Outcome RunStarInput(const uint8_t* data, size_t size) {
  std::string image(kExecutableBytes, '\x90');
  image.append(reinterpret_cast<const char*>(data), size);
  MemoryFile file(reinterpret_cast<const uint8_t*>(image.data()), image.size());
  pc::Config config = FuzzConfig(file.path());
  config.card_base = 0;  // the star needs no sound card
  pc::PowerOn(config);
  Outcome o;
  try {
    StarOffset = kExecutableBytes;
    VgaInit();
    AllocateStar();
    LoadStar();
    InitPage();
    DrawToPage = 1;
    StarScale = 150;
    uint8_t frame = 0;
    for (int16_t y : kHeights) {
      StarY = y;
      for (int k = 0; k < 3; ++k, ++frame) {
        AngleX = frame;
        AngleY = static_cast<uint8_t>(frame * 2 + 37);
        AngleZ = static_cast<uint8_t>(frame * 2 + 101);
        DrawStar();
        ++o.frames;
      }
    }
    FreeStar();
  } catch (const pc::ProgramExit& e) {
    // The loader's run-time error stop for a cut or unusable object is a defined outcome.
    o.stopped = true;
    o.exit_code = e.code;
  }
  StarOffset = 0;
  pc::PowerOff();
  return o;
}

}  // namespace fuzzsupport
