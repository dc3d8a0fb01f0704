// Error collection and small text helpers shared by the asset checkers.
#include "tools/embed/diagnostics.h"

#include <fstream>
#include <sstream>

namespace embed {

void Diagnostics::Error(const std::string& file, int line, const std::string& what) {
  if (line > 0) {
    messages.push_back(file + ":" + std::to_string(line) + ": " + what);
  } else {
    messages.push_back(file + ": " + what);
  }
}

std::string Diagnostics::Text() const {
  std::string out;
  for (const std::string& m : messages) out += m + "\n";
  return out;
}

bool ReadTextFile(const std::string& path, std::string& out, Diagnostics& diag) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    diag.Error(path, 0, "cannot open the file");
    return false;
  }
  std::ostringstream buf;
  buf << in.rdbuf();
  if (in.bad()) {
    diag.Error(path, 0, "cannot read the file");
    return false;
  }
  out = buf.str();
  return true;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string cur;
  for (char c : text) {
    if (c == '\n') {
      if (!cur.empty() && cur.back() == '\r') cur.pop_back();
      lines.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) {
    if (cur.back() == '\r') cur.pop_back();
    lines.push_back(cur);
  }
  return lines;
}

}  // namespace embed
