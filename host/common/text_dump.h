// The text screen as terminal output: CP437 cells to UTF-8, attributes as ANSI colours.
#pragma once
#include <string>
#include "pc/machine.h"

namespace host {

// UTF-8 for one CP437 code.
const char* Cp437ToUtf8(uint8_t code);

// The visible rows of a text frame from the top down to the cursor's row (all 25 rows
// if the cursor lies below them), one line each. With ansi, every change of attribute
// becomes an SGR sequence and each line ends with a reset; without, plain text.
// Trailing blanks of a line are dropped where they would not show.
std::string TextScreenToTerminal(const pc::Frame& frame, bool ansi);

}  // namespace host
