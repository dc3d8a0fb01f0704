// The playback core: a song to play, its runs measured without sound, its tunes found.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "playback/module.h"
#include "playback/run.h"

namespace play {

// A module ready to load: where it is, and what its header says.
struct Song {
  Input input;
  Sniff sniff;
};

// A measured run: its length and whether the song ended (rather than reaching a cap).
struct Measure {
  uint64_t length = 0;  // clock units
  bool ended = false;
  bool complete = true;  // false when the wall-clock budget ran out first
};

// Runs the song without sound from start_order within limits; budget_seconds of wall
// clock at most (0 = no budget). Returns false with error when it does not load.
bool MeasureSong(const Song& song, RunLimits limits, double budget_seconds, Measure& m,
                 std::vector<uint8_t>* orders_played, std::string& error);

// The song's separate tunes: the order positions they start at, the first 0. A tune is
// a run of orders that the flow from every earlier tune never reaches. When a tune finds
// no end within the measuring cap, it is the last: the orders the cap did not reach are
// no tunes of their own.
struct Tune {
  uint8_t start_order = 0;
  Measure measure;
};
bool FindTunes(const Song& song, std::vector<Tune>& tunes, std::string& error);

}  // namespace play
