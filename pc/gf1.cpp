// The wavetable card: port mapping, registers and sound memory (first cut).
#include "pc/gf1.h"

#include <cstring>
#include <vector>

#include "pc/bus.h"

namespace pc {
namespace {

struct Card {
  bool present = false;
  uint16_t base = 0;
  uint32_t active = 14;
  std::vector<uint8_t> memory;
  PortDevice device;
};
Card card;

uint8_t CardIn8(void*, uint16_t) { return 0xFF; }
void CardOut8(void*, uint16_t, uint8_t) {}

}  // namespace

void Gf1Attach(uint16_t base) {
  if (card.present) Gf1Detach();
  card.base = base;
  card.active = 14;
  card.memory.assign(kGf1MemoryBytes, 0x55);
  card.device = PortDevice{&card, CardIn8, CardOut8, nullptr, nullptr};
  MapPorts(base, static_cast<uint16_t>(base + 0x10F), &card.device);
  card.present = true;
}

void Gf1Detach() {
  if (!card.present) return;
  UnmapPorts(card.base, static_cast<uint16_t>(card.base + 0x10F));
  card.present = false;
}

bool Gf1Present() { return card.present; }
uint32_t Gf1ActiveVoices() { return card.active; }
double Gf1RateHz() { return 617400.0 / card.active; }
void Gf1RenderTo(uint64_t) {}
uint8_t* Gf1Memory() { return card.memory.empty() ? nullptr : card.memory.data(); }

}  // namespace pc
