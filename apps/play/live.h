// snowstar-play: live playback through the audio device, with keys and views.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "apps/play/songs.h"
#include "playback/levels.h"
#include "playback/run.h"

namespace play {

struct LiveSettings {
  LevelSettings levels;  // gain and stereo width carry over from file to file
  uint32_t muted = 0;    // channels left out at each file's start, bit c for channel c + 1
  uint32_t mute_named = 0, solo_named = 0;  // for the warning about channels a song lacks
  uint64_t seek = 0;    // where each song starts, clock units from its beginning
  bool quiet = false;   // no views, no notes
  bool repeat = false;  // the list again and again
  std::string device;   // the audio output's name; "" the default
};

struct LiveSong {
  const Song* song;
  RunLimits limits;
  bool all_tunes = false;  // play the song's tunes one after another
};

// Plays the songs one after another until the last ends or the listener quits (q, Esc,
// Ctrl-C), keeping emulated time a little ahead of the device and sleeping in between.
// A file that does not load is skipped and added to skipped (for the list the program
// prints at its end). Without an audio device returns false at once with a one-line reason.
bool PlayLive(const std::vector<LiveSong>& songs, const LiveSettings& settings,
              std::vector<Skipped>& skipped, std::string& error);

}  // namespace play
