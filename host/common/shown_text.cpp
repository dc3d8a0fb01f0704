// Text from outside (file names) made safe to print on a terminal.
#include "host/common/shown_text.h"

namespace host {

std::string ShownText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t k = 0; k < text.size(); k++) {
    const unsigned char c = static_cast<unsigned char>(text[k]);
    if (c < 0x20 || c == 0x7F) {
      out.push_back('?');
    } else if (c == 0xC2 && k + 1 < text.size() &&
               static_cast<unsigned char>(text[k + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[k + 1]) <= 0x9F) {
      out.push_back('?');  // a C1 control in UTF-8
      k++;
    } else if (c >= 0x80 && c <= 0x9F) {
      // A continuation byte here is part of the character before it only when that one
      // began a multi-byte character; alone it is a C1 control to an 8-bit terminal.
      const bool continues =
          !out.empty() && (static_cast<unsigned char>(out.back()) & 0x80) != 0 && out.back() != '?';
      out.push_back(continues ? char(c) : '?');
    } else {
      out.push_back(char(c));
    }
  }
  return out;
}

}  // namespace host
