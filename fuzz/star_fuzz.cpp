// Fuzz target: the star object. The bytes are the program file's tail from StarOffset on;
// LoadStar reads them, then a few frames of DrawStar transform, sort and fill the faces.
#include "fuzz/fuzz_support.h"
#include "gfx/vga.h"
#include "intro/intro.h"
#include "pc/runtime.h"
#include "player/song.h"

namespace {

constexpr uint32_t kExecutableBytes = 64;  // bytes standing for the program before its tail

// Star heights of the show: entering from the top, behind the text, parked, sunk.
constexpr int16_t kHeights[] = {-65, 0, 45, 100, 199};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string image(kExecutableBytes, '\x90');
  image.append(reinterpret_cast<const char*>(data), size);
  fuzzsupport::MemoryFile file(reinterpret_cast<const uint8_t*>(image.data()), image.size());
  pc::Config config = fuzzsupport::FuzzConfig(file.path());
  config.card_base = 0;  // the star needs no sound card
  pc::PowerOn(config);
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
      }
    }
    FreeStar();
  } catch (const pc::ProgramExit&) {
    // The loader's run-time error stop for a cut or unusable object is a defined outcome.
  }
  StarOffset = 0;
  pc::PowerOff();
  return 0;
}
