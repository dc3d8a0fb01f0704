// Error collection and small text helpers shared by the asset checkers.
#include "tools/embed/diagnostics.h"

#include <filesystem>
#include <fstream>
#include <iostream>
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

bool WriteFileAtomically(const std::string& path, const std::string& bytes) {
  const std::string temp = path + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
      std::cerr << temp << ": cannot write the file\n";
      std::filesystem::remove(temp);
      return false;
    }
  }
  std::error_code ec;
  std::filesystem::rename(temp, path, ec);
  if (ec) {
    std::cerr << path << ": cannot replace the file: " << ec.message() << "\n";
    std::filesystem::remove(temp);
    return false;
  }
  return true;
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
