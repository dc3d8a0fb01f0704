// The page's keys on their way to the keyboard controller: DOM key codes to XT make and
// break codes, queued until the program runs on.
#pragma once
#include <cstdint>
#include <deque>
#include <string_view>

namespace web {

// The XT (set 1) make code of a DOM KeyboardEvent.code ("Escape" -> 01h), 0 for keys the
// machine's keyboard does not have.
uint8_t XtMakeCode(std::string_view dom_code);

// Key events that arrived while the program was held, in order. They reach the keyboard
// controller one per retrace: port 60h holds one code, and the program reads it once a
// frame, so a make and its break that came within one frame both get read.
class KeyQueue {
 public:
  // A key went down (its make code) or up (make | 80h). Unknown keys are dropped.
  void Push(std::string_view dom_code, bool down);
  // Hands the oldest queued code to the keyboard controller (pc::KeyEvent), if any.
  void Deliver();
  size_t size() const { return codes_.size(); }

 private:
  std::deque<uint8_t> codes_;
};

}  // namespace web
