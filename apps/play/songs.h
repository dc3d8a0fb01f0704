// snowstar-play: the songs to play (files, playlist, shuffle).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "apps/play/options.h"
#include "playback/measure.h"

namespace play {

// A file left out of the list, and why (without its name).
struct Skipped {
  std::string name;
  std::string reason;
  std::string message;      // the whole message, with the name
  bool not_module = false;  // a directory or a file that is no module at all
};

// Caps on a playlist: entries, and bytes a line.
constexpr size_t kMaxPlaylistEntries = 100000;
constexpr size_t kMaxPlaylistLineBytes = 4096;

// The files of the command line and the playlist (a file, a pipe or "-" for standard
// input), shuffled when asked (by --seed, or differently each run), each prepared and its
// header checked. A file that cannot be read or is no module it plays goes to skipped.
// Returns false with a one-line reason when the playlist cannot be read.
bool CollectSongs(const Options& o, std::vector<Song>& songs, std::vector<Skipped>& skipped,
                  std::string& error);

}  // namespace play
