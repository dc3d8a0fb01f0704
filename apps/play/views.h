// snowstar-play: what the live player shows: the status line, the channel meters, the
// pattern, the card's voices; the keys and the instrument names above them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace play {

struct Status {
  std::string name;  // the file's base name
  std::string title;
  bool paused = false;
  uint64_t heard = 0, total = 0;  // clock units; total 0 = unknown
  bool for_ever = false;          // --loops 0: the song repeats until stopped
  double gain_db = 0;
  uint32_t muted = 0;
  size_t file = 0, files = 1;
};

// The views, cycled with v, in this order.
enum class View { Status, Meters, Pattern, Card };
constexpr int kViewCount = 4;

// M:SS of clock units.
std::string Clock(uint64_t units);

// The lines of a view at a terminal of width columns and height rows: each line narrower
// than width (no wrap), at most height - 1 lines (no scroll). Read from the player's
// control surface and the card.
std::vector<std::string> ViewLines(View view, const Status& s, int width, int height);

// Draws a view in place of the one drawn before (nothing when standard output is no
// terminal or the listener asked for quiet).
void ShowView(View view, const Status& s);
// Takes the drawn view away, so that text printed next stands in its place.
void ClearView();
// Prints lines above the view (the keys, the instrument names, notes): on the terminal,
// else on stderr.
void ShowAbove(const std::vector<std::string>& lines);
// The keys, and the instrument names of the song, as lines for ShowAbove.
std::vector<std::string> KeyLines();
std::vector<std::string> InstrumentLines();

}  // namespace play
