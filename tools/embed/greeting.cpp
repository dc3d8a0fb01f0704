// The greeting text source: one record a line, checked against what the scroller reads.
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/embed/sources.h"

namespace embed {
namespace {

// Converts the greeting text into fixed-size records and enforces the page structure.
// ParseGreeting sorts each line into comment, end mark, pause with wipe, or text, and passes text
// to CheckTextLine, which reports the first problem it meets. Accepted lines are stored as a
// length byte followed by their characters. Counters for records and for lines on the current page
// carry the rules that span several lines.
std::string CharName(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  if (u >= 0x20 && u < 0x7F) return std::string("'") + c + "'";
  char buf[16];
  std::snprintf(buf, sizeof buf, "byte 0x%02X", u);
  return buf;
}

// strchr also finds the terminating zero of kFontOrder, so a NUL byte has to be ruled out first.
bool InFont(char c) { return c != '\0' && std::strchr(kFontOrder, c) != nullptr; }

// Checks one text line; true when it is well formed.
bool CheckTextLine(const std::string& line, const std::string& name, int line_no,
                   Diagnostics& diag) {
  // The control characters are tested before the '&' rules, so a line such as "hello%#" gets the
  // message about pauses and not the one about a missing '&'.
  if (line.find('%') != std::string::npos) {
    diag.Error(name, line_no,
               "a pause is a record of its own, exactly \"%#\": the wipe '#' is read right "
               "after the pause '%'");
    return false;
  }
  if (line.find('#') != std::string::npos) {
    diag.Error(name, line_no,
               "a wipe '#' is read only right after a pause: write the record \"%#\"");
    return false;
  }
  if (line.find('$') != std::string::npos) {
    diag.Error(name, line_no, "the end mark '$' must be a record of its own");
    return false;
  }
  const size_t amp = line.find('&');
  if (amp == std::string::npos) {
    diag.Error(name, line_no,
               "text line does not end with '&' (the scroller would run on into the next "
               "record); an empty line is written \"&\"");
    return false;
  }
  if (amp + 1 != line.size()) {
    diag.Error(name, line_no,
               "characters after '&' are never shown (\"" + line.substr(amp + 1) + "\")");
    return false;
  }
  // Forty characters plus '&' make 41 bytes, which with the length byte exactly fill a 42-byte
  // record.
  if (amp > static_cast<size_t>(kGreetingLineChars)) {
    diag.Error(name, line_no,
               std::to_string(amp) + " characters before '&'; at most 40 fit the screen");
    return false;
  }
  for (size_t i = 0; i < amp; ++i) {
    char c = line[i];
    if (c == ' ' || InFont(c)) continue;
    if (c >= 'A' && c <= 'Z') {
      diag.Error(name, line_no,
                 "capital " + CharName(c) + " in column " + std::to_string(i + 1) +
                     " is drawn as a blank: write lower case");
    } else {
      diag.Error(name, line_no,
                 "character " + CharName(c) + " in column " + std::to_string(i + 1) +
                     " is not in the font (a..z, 0..9, '!', ',', '.') nor a space");
    }
    return false;
  }
  return true;
}

}  // namespace

bool ParseGreeting(const std::string& text, const std::string& name, GreetingRecords& out,
                   Diagnostics& diag) {
  const size_t errors_before = diag.messages.size();
  // Unused records, and the bytes after the text in a used one, stay 0.
  for (auto& r : out) r.fill(0);
  std::vector<std::string> lines = SplitLines(text);
  int records = 0;
  int page_lines = 0;
  int end_line = 0;
  bool reported_count = false;
  for (size_t n = 0; n < lines.size(); ++n) {
    const int line_no = static_cast<int>(n + 1);
    const std::string& line = lines[n];
    // Comment lines take no record and are accepted even after the end mark.
    if (line.rfind("//", 0) == 0) continue;
    if (end_line != 0) {
      diag.Error(name, line_no,
                 "this follows the end mark '$' of line " + std::to_string(end_line) +
                     " and would never be shown");
      break;
    }
    // Tested before anything is stored, so records is a valid index into out below. The marks "%#"
    // and "$" use up records just as text lines do.
    if (records == kGreetingRecords) {
      if (!reported_count) {
        diag.Error(name, line_no, "more than 62 records: the text holds 62 lines at most");
        reported_count = true;
      }
      continue;
    }
    bool ok = true;
    if (line.empty()) {
      diag.Error(name, line_no,
                 "empty record: the scroller would run on into the next one; an empty text "
                 "line is written \"&\"");
      ok = false;
    } else if (line == "$") {
      // Zero means that a "%#" came after the last text line, or that there was no text at all.
      // The end mark is still stored when this rule fails.
      if (page_lines != 0) {
        diag.Error(name, line_no,
                   "the last page has no \"%#\" record before the end mark: every page ends "
                   "with a pause and a wipe");
      }
      end_line = line_no;
    } else if (line == "%#") {
      page_lines = 0;
    } else if (CheckTextLine(line, name, line_no, diag)) {
      // Comparing for equality reports an overfull page once, at its sixth line; a seventh adds no
      // message. Lines that fail CheckTextLine are not counted.
      if (++page_lines == kPageLines + 1) {
        diag.Error(name, line_no,
                   "a sixth text line on this page: it would start at row 194, below the "
                   "wiped rows; end the page with \"%#\" after at most 5 lines");
      }
    } else {
      ok = false;
    }
    if (ok) {
      auto& rec = out[static_cast<size_t>(records)];
      // For example, "hi&" becomes 3, 'h', 'i', '&' and then zeros.
      rec[0] = static_cast<uint8_t>(line.size());
      for (size_t i = 0; i < line.size() && i + 1 < rec.size(); ++i) {
        rec[i + 1] = static_cast<uint8_t>(line[i]);
      }
    }
    // A rejected line still takes up its record, left as zeros, so the limit of 62 counts it too.
    ++records;
  }
  if (end_line == 0) {
    diag.Error(name, 0, "no end mark: the text must end with a record holding \"$\"");
  }
  return diag.messages.size() == errors_before;
}

}  // namespace embed
