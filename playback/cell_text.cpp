// The playback core: notes and pattern cells as text.
#include "playback/cell_text.h"

#include <cstdio>

#include "player/effects.h"

namespace play {

namespace {

std::string Two(const char* format, unsigned v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, format, v);
  return buf;
}

}  // namespace

std::string NoteName(uint8_t note) {
  static const char* const kNames[12] = {"C-", "C#", "D-", "D#", "E-", "F-",
                                         "F#", "G-", "G#", "A-", "A#", "B-"};
  if (note == kKeyOff) return "^^^";
  if ((note & 15) > 11 || note == kNoNote) return "---";
  return std::string(kNames[note & 15]) + char('0' + (note >> 4) % 10);
}

std::string CellText(const Cell& c) {
  static const char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string t = c.Note == kNoNote ? "..." : NoteName(c.Note);
  t += c.Instrument == kNoInstrument ? " .." : Two(" %02u", c.Instrument % 100u);
  t += c.Volume == kNoVolume ? " .." : Two(" %02u", c.Volume % 100u);
  if (c.Effect == kNoEffect) {
    t += " ...";
  } else {
    t += std::string(" ") + kDigits[c.Effect % 36] + Two("%02X", c.Parameter);
  }
  return t;
}

}  // namespace play
