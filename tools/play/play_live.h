// snowstar-play: live playback through the audio device with a status line.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace play {

// The card's output goes here while a live run plays (set by PlayLive).
using AudioSink = std::function<void(const int16_t* stereo, size_t frames, double rate_hz)>;
AudioSink& CurrentSink();

// Plays the started run until it ends or the user quits (q, Esc, Ctrl-C), keeping
// emulated time a little ahead of the device and sleeping in between. total_time is the
// length to show (clock units, 0 if unknown). Returns false with error on failure.
bool PlayLive(const std::string& title, uint64_t total_time, std::string& error);

}  // namespace play
