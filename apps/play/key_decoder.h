// snowstar-play: the live player's keys from the bytes a terminal sends.
#pragma once
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "apps/play/terminal.h"

namespace play {

// Turns the terminal's bytes into keys, whatever reads they arrive in. An escape sequence
// (ESC [ ... final, ESC O x) split over reads is kept until its end comes; an arrow key
// is one key however many come together. A lone ESC is the Esc key only once kEscQuiet
// has passed with nothing after it; a sequence left unfinished that long is dropped,
// never taken for a key.
class KeyDecoder {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kEscQuiet{100};

  // The bytes read at `now` (none: only the time has moved); the keys they finish.
  std::vector<KeyPress> Feed(const char* bytes, size_t n, Clock::time_point now);
  // Whether the start of a sequence (or a lone ESC) waits for its end.
  bool Waiting() const { return !pending_.empty(); }

 private:
  std::string pending_;      // the unfinished sequence, from its ESC
  Clock::time_point since_;  // when its last byte came
};

// The key of one byte that is no part of an escape sequence; Key::None for others.
KeyPress KeyOfByte(char c);

}  // namespace play
