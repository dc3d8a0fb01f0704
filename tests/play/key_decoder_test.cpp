// The live player's key decoder: escape sequences split over reads, a lone Esc only after a
// quiet time, and every key of a burst.
#include "apps/play/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using play::Key;
using play::KeyDecoder;
using namespace std::chrono_literals;

// The keys as letters: ^ Up, v Down, > Forward, < Back, Q quit, P pause, N next file.
std::string Letters(const std::vector<play::KeyPress>& keys) {
  std::string s;
  for (const play::KeyPress& k : keys) {
    switch (k.key) {
      case Key::NextOrder: s += '^'; break;
      case Key::PreviousOrder: s += 'v'; break;
      case Key::Forward: s += '>'; break;
      case Key::Back: s += '<'; break;
      case Key::Quit: s += 'Q'; break;
      case Key::Pause: s += 'P'; break;
      case Key::NextFile: s += 'N'; break;
      default: s += '?'; break;
    }
  }
  return s;
}

TEST(KeyDecoder, SequencesSplitOverReadsAreOneKeyAndALoneEscWaitsForQuiet) {
  struct Case {
    std::vector<std::string> reads;  // each read 10 ms after the one before
    std::string keys;                // the keys once all is read
    std::string after_quiet;         // more keys once 100 ms have passed with nothing
  };
  const std::string up = "\x1b[A", down = "\x1b[B";
  std::string burst;
  for (int k = 0; k < 22; k++) burst += up;
  const Case cases[] = {
      {{up}, "^", ""},
      {{"\x1b", "[A"}, "^", ""},
      {{"\x1b[", "A"}, "^", ""},
      {{burst.substr(0, 64), burst.substr(64)}, std::string(22, '^'), ""},
      {{up + down + "\x1b[C\x1bOD"}, "^v><", ""},
      {{"\x1b[1;5A"}, "^", ""},  // an arrow with a modifier
      {{"\x1b"}, "", "Q"},       // Esc alone: only once the quiet time has passed
      {{"\x1b["}, "", ""},       // a sequence cut short: dropped, no key
      {{"\x1b[1;"}, "", ""},
      {{"\x1bq"}, "QQ", ""},  // Esc, then q straight after it
      {{" ", "n"}, "PN", ""},
      {{"\x1b[Z"}, "", ""},  // a sequence of no key of ours
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& r : c.reads) shown += "[" + r.substr(r[0] == 27 ? 1 : 0) + "]";
    SCOPED_TRACE(shown);
    KeyDecoder d;
    auto now = KeyDecoder::Clock::time_point{} + 1h;
    std::string got;
    auto last_read = now;
    for (const std::string& r : c.reads) {
      got += Letters(d.Feed(r.data(), r.size(), now));
      last_read = now;
      now += 10ms;
      got += Letters(d.Feed(nullptr, 0, now));  // the player looks again meanwhile
    }
    EXPECT_EQ(got, c.keys);
    EXPECT_EQ(Letters(d.Feed(nullptr, 0, last_read + 99ms)), "") << "before the quiet time";
    EXPECT_EQ(Letters(d.Feed(nullptr, 0, last_read + 100ms)), c.after_quiet);
    EXPECT_FALSE(d.Waiting());
  }
}

}  // namespace
