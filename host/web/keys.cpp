// DOM key codes to XT scan codes, and their delivery to port 60h.
#include "host/web/keys.h"

#include "pc/machine.h"

namespace web {
namespace {

struct Key {
  std::string_view code;
  uint8_t make;
};

// The main block of a PC/XT keyboard; extended (E0h-prefixed) keys are left out.
// clang-format off
constexpr Key kKeys[] = {
    {"Escape", 0x01},       {"Digit1", 0x02},      {"Digit2", 0x03},       {"Digit3", 0x04},
    {"Digit4", 0x05},       {"Digit5", 0x06},      {"Digit6", 0x07},       {"Digit7", 0x08},
    {"Digit8", 0x09},       {"Digit9", 0x0A},      {"Digit0", 0x0B},       {"Minus", 0x0C},
    {"Equal", 0x0D},        {"Backspace", 0x0E},   {"Tab", 0x0F},          {"KeyQ", 0x10},
    {"KeyW", 0x11},         {"KeyE", 0x12},        {"KeyR", 0x13},         {"KeyT", 0x14},
    {"KeyY", 0x15},         {"KeyU", 0x16},        {"KeyI", 0x17},         {"KeyO", 0x18},
    {"KeyP", 0x19},         {"BracketLeft", 0x1A}, {"BracketRight", 0x1B}, {"Enter", 0x1C},
    {"ControlLeft", 0x1D},  {"KeyA", 0x1E},        {"KeyS", 0x1F},         {"KeyD", 0x20},
    {"KeyF", 0x21},         {"KeyG", 0x22},        {"KeyH", 0x23},         {"KeyJ", 0x24},
    {"KeyK", 0x25},         {"KeyL", 0x26},        {"Semicolon", 0x27},    {"Quote", 0x28},
    {"Backquote", 0x29},    {"ShiftLeft", 0x2A},   {"Backslash", 0x2B},    {"KeyZ", 0x2C},
    {"KeyX", 0x2D},         {"KeyC", 0x2E},        {"KeyV", 0x2F},         {"KeyB", 0x30},
    {"KeyN", 0x31},         {"KeyM", 0x32},        {"Comma", 0x33},        {"Period", 0x34},
    {"Slash", 0x35},        {"ShiftRight", 0x36},  {"NumpadMultiply", 0x37}, {"AltLeft", 0x38},
    {"Space", 0x39},        {"CapsLock", 0x3A},    {"F1", 0x3B},           {"F2", 0x3C},
    {"F3", 0x3D},           {"F4", 0x3E},          {"F5", 0x3F},           {"F6", 0x40},
    {"F7", 0x41},           {"F8", 0x42},          {"F9", 0x43},           {"F10", 0x44},
};
// clang-format on

}  // namespace

uint8_t XtMakeCode(std::string_view dom_code) {
  for (const Key& k : kKeys)
    if (k.code == dom_code) return k.make;
  return 0;
}

void KeyQueue::Push(std::string_view dom_code, bool down) {
  const uint8_t make = XtMakeCode(dom_code);
  if (make != 0) codes_.push_back(down ? make : uint8_t(make | 0x80));
}

void KeyQueue::Deliver() {
  if (codes_.empty()) return;
  pc::KeyEvent(codes_.front());
  codes_.pop_front();
}

}  // namespace web
