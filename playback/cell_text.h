// The playback core: notes and pattern cells written as trackers show them, for the
// players' pattern views.
#pragma once
#include <cstdint>
#include <string>

#include "player/song.h"

namespace play {

// A note: "C-4", "C#4"; "^^^" a key off, "---" none.
std::string NoteName(uint8_t note);

// One pattern cell, 13 columns: note, instrument, volume, effect and parameter
// ("C-4 01 64 A0F"; dots where the cell has none).
std::string CellText(const Cell& c);

}  // namespace play
