// Text from outside (file names) made safe to print on a terminal.
#pragma once
#include <string>
#include <string_view>

namespace host {

// The text with every control character made '?': C0 (newline and tab included), DEL,
// and the C1 controls, as UTF-8 encodes them (C2 80..C2 9F) or as a lone byte 0x80..0x9F
// that is no part of a UTF-8 character. Other UTF-8 is kept. A name printed so cannot move
// the cursor, retitle the terminal or ring its bell.
std::string ShownText(std::string_view text);

}  // namespace host
