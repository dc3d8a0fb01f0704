// snowstar-play: the live player's keys from the bytes a terminal sends.
#include "apps/play/key_decoder.h"

namespace play {

namespace {

constexpr char kEsc = 27;

// The key an escape sequence ends in: arrows as "ESC [ x" or "ESC O x", with or without
// parameters ("ESC [ 1 ; 5 A", an arrow with a modifier).
Key KeyOfSequence(char final_byte) {
  switch (final_byte) {
    case 'A': return Key::NextOrder;
    case 'B': return Key::PreviousOrder;
    case 'C': return Key::Forward;
    case 'D': return Key::Back;
    default: return Key::None;
  }
}

// Where the sequence at the start of s ends: its length, 0 while it is unfinished.
size_t SequenceLength(const std::string& s) {
  if (s.size() < 2) return 0;
  if (s[1] == 'O') return s.size() >= 3 ? 3 : 0;
  if (s[1] != '[') return 1;  // ESC before another key: the Esc key alone
  for (size_t k = 2; k < s.size(); k++) {
    const unsigned char c = static_cast<unsigned char>(s[k]);
    if (c >= 0x40 && c <= 0x7E) return k + 1;  // the final byte
    if (c < 0x20 || c > 0x3F) return k;        // not a sequence's byte: it ends before
  }
  return 0;
}

}  // namespace

KeyPress KeyOfByte(char c) {
  KeyPress p;
  if (c == 'q' || c == 'Q' || c == 3) {
    p.key = Key::Quit;
  } else if (c == ' ') {
    p.key = Key::Pause;
  } else if (c == 'n') {
    p.key = Key::NextFile;
  } else if (c == 'p') {
    p.key = Key::PreviousFile;
  } else if (c >= '0' && c <= '9') {
    p.key = Key::Mute;
    p.channel = c == '0' ? 9 : c - '1';
  } else if (c == '+' || c == '=') {
    p.key = Key::GainUp;
  } else if (c == '-' || c == '_') {
    p.key = Key::GainDown;
  } else if (c == 'v' || c == 'V') {
    p.key = Key::View;
  } else if (c == 'i' || c == 'I') {
    p.key = Key::Instruments;
  } else if (c == '>' || c == '.') {
    p.key = Key::NextTune;
  } else if (c == '<' || c == ',') {
    p.key = Key::PreviousTune;
  } else if (c == 'h' || c == 'H' || c == '?') {
    p.key = Key::Help;
  }
  return p;
}

std::vector<KeyPress> KeyDecoder::Feed(const char* bytes, size_t n, Clock::time_point now) {
  std::vector<KeyPress> keys;
  if (n > 0) since_ = now;
  std::string rest = pending_;
  if (n > 0) rest.append(bytes, n);
  pending_.clear();
  size_t k = 0;
  while (k < rest.size()) {
    if (rest[k] != kEsc) {
      const KeyPress p = KeyOfByte(rest[k]);
      if (p.key != Key::None) keys.push_back(p);
      k++;
      continue;
    }
    const std::string from = rest.substr(k);
    const size_t length = SequenceLength(from);
    if (length == 0) {  // unfinished: wait for the rest
      pending_ = from;
      break;
    }
    if (length == 1) {
      keys.push_back({Key::Quit, 0});  // Esc, then another key straight after it
    } else {
      const Key key = KeyOfSequence(from[length - 1]);
      if (from[length - 1] >= 0x40 && key != Key::None) keys.push_back({key, 0});
    }
    k += length;
  }
  if (!pending_.empty() && now - since_ >= kEscQuiet) {
    // Quiet since: a lone ESC was the Esc key; a sequence cut short is dropped.
    if (pending_.size() == 1) keys.push_back({Key::Quit, 0});
    pending_.clear();
  }
  return keys;
}

}  // namespace play
