// The VGA card: ports 3C0h..3DFh, retrace timing, and each scanned-out picture to the host.
#include "pc/vga.h"

#include <cstring>
#include <utility>

#include "pc/bus.h"
#include "pc/clock.h"
#include "pc/memory.h"
#include "pc/vga_internal.h"

namespace pc {
namespace vga {

Card g_card;
Card& TheCard() { return g_card; }

}  // namespace vga

namespace {

using vga::g_card;

// Display timing in units of 200 dot clocks: a frame of 800 x 449 dots is 1796 units and
// the 25.175 MHz dot clock makes 125875 units a second. Every instant is computed from
// the frame number, so nothing drifts.
constexpr uint64_t kUnitsPerFrame = 1796;
constexpr uint64_t kUnitsPerSecond = 125875;
constexpr uint64_t kSyncUnits = 8;            // vertical sync: 2 lines of 800 dots
constexpr uint64_t kDisplayStartUnits = 148;  // sync start to the first displayed line: 37 lines

// Input status 1 (3DAh) bits.
constexpr uint8_t kStatusDisplayOff = 0x01;  // no picture is being drawn (set during the sync)
constexpr uint8_t kStatusRetrace = 0x08;     // vertical retrace in progress

// Identical 3DAh answers after which the reader is taken to be polling.
constexpr int kPollRepeats = 4;

constexpr uint16_t kTextCellMask = 0x3FFF;  // 16384 cells in 32 KB of text memory
constexpr int kTextColumns = 80;
constexpr int kTextRowsShown = 26;  // with a preset row scan, part of a 26th row shows

uint64_t UnitsToClock(unsigned __int128 units) {
  return static_cast<uint64_t>(units * kClockHz / kUnitsPerSecond);
}

uint64_t RetraceEnd(uint64_t k) {
  return UnitsToClock((unsigned __int128)k * kUnitsPerFrame + kSyncUnits);
}
uint64_t DisplayStart(uint64_t k) {
  return UnitsToClock((unsigned __int128)k * kUnitsPerFrame + kDisplayStartUnits);
}

// The last retrace that started at or before t (0 before the first one):
// RetraceStart(k) <= t  <=>  k * 1796 * kClockHz < (t + 1) * 125875.
uint64_t RetraceIndexAt(uint64_t t) {
  const unsigned __int128 per_frame = (unsigned __int128)kUnitsPerFrame * kClockHz;
  return static_cast<uint64_t>(((unsigned __int128)(t + 1) * kUnitsPerSecond - 1) / per_frame);
}

struct Display {
  // The picture latches: the start address is taken at each retrace start, the preset
  // row scan until the first displayed line after it.
  uint16_t latched_start = 0;
  uint8_t latched_preset = 0;
  uint64_t frames_presented = 0;
  // Polling detection on 3DAh.
  uint8_t last_status = 0xFF;
  int same_answers = 0;
  struct Window {
    uint64_t k = 0, start = 0, end = 0, next_start = 0;
    bool valid = false;
  } window;
  PortDevice device;
  TimedSource retrace;
  DisplaySink display;  // the host's, from power-on to power-off
};
Display g_display;

uint16_t StartRegister() {
  return static_cast<uint16_t>((g_card.crtc[vga::kCrtcStartHigh] << 8) |
                               g_card.crtc[vga::kCrtcStartLow]);
}
uint8_t PresetRegister() { return g_card.crtc[vga::kCrtcPresetRowScan] & 0x1F; }

// The frame that t falls in: RetraceIndexAt(t) = k, from RetraceStart(k) up to
// RetraceStart(k + 1), its retrace ending at RetraceEnd(k). Kept between asks: the clock
// and a polling reader ask about the same frame many times over.
const Display::Window& WindowAt(uint64_t t) {
  Display::Window& w = g_display.window;
  if (w.valid && t >= w.start && t < w.next_start) return w;
  w.k = RetraceIndexAt(t);
  w.start = RetraceStart(w.k);
  w.end = RetraceEnd(w.k);
  w.next_start = RetraceStart(w.k + 1);
  w.valid = true;
  return w;
}

uint8_t StatusAt(uint64_t t) {
  const Display::Window& w = WindowAt(t);
  return (w.k >= 1 && t < w.end) ? (kStatusRetrace | kStatusDisplayOff) : 0;
}

// The next instant after t at which the status changes.
uint64_t NextStatusChange(uint64_t t) {
  const Display::Window& w = WindowAt(t);
  if (w.k >= 1 && t < w.end) return w.end;
  return w.next_start;
}

uint8_t ReadStatus() {
  // A reader that keeps getting the same answer is waiting for it to change: time goes
  // straight to the change instead of the program spinning.
  if (g_display.same_answers >= kPollRepeats) AdvanceTo(NextStatusChange(Now()));
  const uint8_t s = StatusAt(Now());
  if (s == g_display.last_status) {
    ++g_display.same_answers;
  } else {
    g_display.last_status = s;
    g_display.same_answers = 1;
  }
  g_card.attr_expect_data = false;  // reading input status resets the attribute flip-flop
  return s;
}

Frame BuildFrame(uint16_t start, uint8_t preset) {
  Frame f;
  f.graphics = g_card.graphics_mode;
  if (f.graphics) {
    f.pixels = GraphicsMemory();
    f.palette = g_card.dac;
    return f;
  }
  f.text = TextMemory();
  f.start_address = start;
  f.preset_row_scan = preset;
  const uint16_t cursor = static_cast<uint16_t>((g_card.crtc[vga::kCrtcCursorHigh] << 8) |
                                                g_card.crtc[vga::kCrtcCursorLow]);
  const uint32_t rel = static_cast<uint16_t>(cursor - start) & kTextCellMask;
  const uint32_t row = rel / kTextColumns;
  f.cursor_row = static_cast<uint8_t>(row > 255 ? 255 : row);
  f.cursor_column = static_cast<uint8_t>(rel % kTextColumns);
  f.cursor_start = g_card.crtc[vga::kCrtcCursorStart] & 0x1F;
  f.cursor_end = g_card.crtc[vga::kCrtcCursorEnd] & 0x1F;
  f.cursor_visible =
      (g_card.crtc[vga::kCrtcCursorStart] & vga::kCrtcCursorOff) == 0 && row < kTextRowsShown;
  return f;
}

void Deliver(Frame& f) {
  f.number = ++g_display.frames_presented;
  if (g_display.display.present) g_display.display.present(f);
}

// ---- retrace as a timed source -------------------------------------------------------

uint64_t RetraceNextDue(void*, uint64_t after) { return WindowAt(after).next_start; }

void RetraceFire(void*, uint64_t at) {
  const uint64_t k = WindowAt(at).k;
  // Retrace k ends the picture scanned out since retrace k - 1; before the first
  // retrace no whole picture has been drawn.
  if (k >= 2) {
    Frame f = BuildFrame(g_display.latched_start, g_display.latched_preset);
    f.time_clocks = at;
    Deliver(f);
  }
  g_display.latched_start = StartRegister();
  g_display.latched_preset = PresetRegister();
}

// ---- ports ---------------------------------------------------------------------------

uint8_t DacRead() {
  const uint8_t v = g_card.dac[g_card.dac_read_index * 3 + g_card.dac_read_component];
  if (++g_card.dac_read_component == 3) {
    g_card.dac_read_component = 0;
    ++g_card.dac_read_index;
  }
  return v;
}

void DacWrite(uint8_t value) {
  g_card.dac[g_card.dac_write_index * 3 + g_card.dac_write_component] = value & 0x3F;
  if (++g_card.dac_write_component == 3) {
    g_card.dac_write_component = 0;
    ++g_card.dac_write_index;
  }
}

void CrtcWrite(uint8_t value) {
  const uint8_t index = g_card.crtc_index;
  if (index >= vga::kCrtcRegs) return;
  if (index <= vga::kCrtcOverflow && (g_card.crtc[vga::kCrtcRetraceEnd] & vga::kCrtcProtect) != 0) {
    // Registers 0..7 are write-protected, except the line compare bit 4 of register 7.
    if (index == vga::kCrtcOverflow) {
      g_card.crtc[index] =
          (g_card.crtc[index] & ~vga::kOverflowLineCompare) | (value & vga::kOverflowLineCompare);
    }
    return;
  }
  g_card.crtc[index] = value;
  if (index == vga::kCrtcPresetRowScan) {
    // Written before the first displayed line of the current frame, it shapes that frame.
    const uint64_t now = Now();
    const uint64_t k = RetraceIndexAt(now);
    if (k >= 1 && now < DisplayStart(k)) g_display.latched_preset = PresetRegister();
  }
}

void AttrWrite(uint8_t value) {
  if (!g_card.attr_expect_data) {
    g_card.attr_index = value & 0x3F;  // bits 0..4 index, bit 5 palette address source
  } else {
    const uint8_t index = g_card.attr_index & 0x1F;
    if (index < vga::kAttrRegs) g_card.attr[index] = value;
  }
  g_card.attr_expect_data = !g_card.attr_expect_data;
}

uint8_t VgaIn8(void*, uint16_t port) {
  switch (port) {
    case vga::kPortAttr: return g_card.attr_index;
    case vga::kPortAttrRead: {
      const uint8_t index = g_card.attr_index & 0x1F;
      return index < vga::kAttrRegs ? g_card.attr[index] : 0xFF;
    }
    case vga::kPortMiscWrite: return 0x00;  // input status 0: no CRT interrupt, switch sense 0
    case vga::kPortSeqIndex: return g_card.seq_index;
    case vga::kPortSeqData:
      return g_card.seq_index < vga::kSeqRegs ? g_card.seq[g_card.seq_index] : 0xFF;
    case vga::kPortPelMask: return g_card.pel_mask;
    case vga::kPortDacReadIndex:
      return g_card.dac_reading ? 0x03 : 0x00;  // DAC state: 3 reading, 0 writing
    case vga::kPortDacWriteIndex: return g_card.dac_write_index;
    case vga::kPortDacData: return DacRead();
    case vga::kPortFeatureRead: return 0x00;  // feature control
    case vga::kPortMiscRead: return g_card.misc_output;
    case vga::kPortGraphicsIndex: return g_card.graphics_index;
    case vga::kPortGraphicsData:
      return g_card.graphics_index < vga::kGraphicsRegs ? g_card.graphics[g_card.graphics_index]
                                                        : 0xFF;
    case vga::kPortCrtcIndex: return g_card.crtc_index;
    case vga::kPortCrtcData:
      return g_card.crtc_index < vga::kCrtcRegs ? g_card.crtc[g_card.crtc_index] : 0xFF;
    case vga::kPortInputStatus1: return ReadStatus();
    default: return 0xFF;
  }
}

void VgaOut8(void*, uint16_t port, uint8_t value) {
  switch (port) {
    case vga::kPortAttr: AttrWrite(value); break;
    case vga::kPortMiscWrite: g_card.misc_output = value; break;
    case vga::kPortSeqIndex: g_card.seq_index = value; break;
    case vga::kPortSeqData:
      if (g_card.seq_index < vga::kSeqRegs) g_card.seq[g_card.seq_index] = value;
      break;
    case vga::kPortPelMask: g_card.pel_mask = value; break;
    case vga::kPortDacReadIndex:
      g_card.dac_read_index = value;
      g_card.dac_read_component = 0;
      g_card.dac_reading = true;
      break;
    case vga::kPortDacWriteIndex:
      g_card.dac_write_index = value;
      g_card.dac_write_component = 0;
      g_card.dac_reading = false;
      break;
    case vga::kPortDacData: DacWrite(value); break;
    case vga::kPortGraphicsIndex: g_card.graphics_index = value; break;
    case vga::kPortGraphicsData:
      if (g_card.graphics_index < vga::kGraphicsRegs)
        g_card.graphics[g_card.graphics_index] = value;
      break;
    case vga::kPortCrtcIndex: g_card.crtc_index = value; break;
    case vga::kPortCrtcData: CrtcWrite(value); break;
    default: break;  // 3DAh written is feature control: nothing to model
  }
}

}  // namespace

namespace vga {
void ResetLatches() {
  g_display.latched_start = StartRegister();
  g_display.latched_preset = PresetRegister();
}
}  // namespace vga

uint64_t RetraceStart(uint64_t k) { return UnitsToClock((unsigned __int128)k * kUnitsPerFrame); }

void VgaPowerOn(DisplaySink display) {
  VgaPowerOff();
  const bool attached = display.attached;
  g_display.display = std::move(display);
  std::memset(&g_card, 0, sizeof g_card);
  g_card.pel_mask = 0xFF;
  std::memset(GraphicsMemory(), 0, kGraphicsMemoryBytes);
  g_display.frames_presented = 0;
  g_display.last_status = 0xFF;
  g_display.same_answers = 0;
  g_display.window.valid = false;
  vga::BiosPowerOn(attached);  // mode 3 with its registers, text memory blank
  vga::ResetLatches();
  g_display.device = PortDevice{nullptr, VgaIn8, VgaOut8, nullptr, nullptr};
  MapPorts(vga::kPortFirst, vga::kPortLast, &g_display.device);
  g_display.retrace = TimedSource{nullptr, RetraceNextDue, RetraceFire};
  AddTimedSource(&g_display.retrace);
}

void VgaPowerOff() {
  RemoveTimedSource(&g_display.retrace);
  UnmapPorts(vga::kPortFirst, vga::kPortLast);
  g_display.display = DisplaySink{};
}

Frame VgaCurrentFrame() {
  // The registers as they stand now: what the display shows from its next frame on.
  Frame f = BuildFrame(StartRegister(), PresetRegister());
  f.number = g_display.frames_presented;
  f.time_clocks = Now();
  return f;
}

void VgaPresentFinal() {
  Frame f = VgaCurrentFrame();
  Deliver(f);
}

uint64_t VgaFramesPresented() { return g_display.frames_presented; }

}  // namespace pc
