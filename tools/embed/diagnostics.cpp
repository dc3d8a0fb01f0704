// Error collection and small text helpers shared by the asset checkers.
#include "tools/embed/diagnostics.h"

#include <iostream>

#include "host/common/input_file.h"
#include "host/common/output_file.h"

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
  host::RemoveOutputsOnSignal();
  host::OutputFile out;
  std::string error;
  if (!out.Open(path, error) || !out.Write(bytes.data(), bytes.size()) || !out.Commit(error)) {
    std::cerr << (error.empty() ? path + ": cannot write the file" : error) << "\n";
    return false;
  }
  return true;
}

bool ReadTextFile(const std::string& path, std::string& out, Diagnostics& diag) {
  std::string error;
  if (!host::ReadInputFile(path, kMaxSourceBytes, out, error)) {
    // The message starts with the path; the diagnostic names it once.
    const std::string prefix = path + ": ";
    diag.Error(path, 0, error.rfind(prefix, 0) == 0 ? error.substr(prefix.size()) : error);
    return false;
  }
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
