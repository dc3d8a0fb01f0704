// Reads the tracker-style score text: title, order list and patterns of four-channel rows.
#include <cctype>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "host/common/input_file.h"
#include "host/common/output_file.h"
#include "tools/music/music_model.h"

namespace music {

// The chain stops at the first failure, so Commit runs only after a complete write. Write has no
// error text to give, and the generic message stands in when the text is empty. The signal
// handling is set up before the output is opened.
void WriteFileWhole(const std::string& path, const std::string& bytes) {
  host::RemoveOutputsOnSignal();
  host::OutputFile out;
  std::string error;
  if (!out.Open(path, error) || !out.Write(bytes.data(), bytes.size()) || !out.Commit(error))
    throw std::runtime_error(error.empty() ? path + ": cannot write" : error);
}

std::string ReadTextFile(const std::string& path) {
  std::string text, error;
  if (!host::ReadInputFile(path, kMaxInputBytes, text, error)) throw std::runtime_error(error);
  return text;
}

namespace {

// A comment starts with '#' at the line's start or after a blank ("F#4" is a note).
std::string StripComment(const std::string& line) {
  size_t hash = 0;
  // Position 0 is tested first, so the look at the character before the '#' never reaches outside
  // the line.
  while ((hash = line.find('#', hash)) != std::string::npos &&
         !(hash == 0 || std::isspace(static_cast<unsigned char>(line[hash - 1]))))
    ++hash;
  // With no comment hash is npos and the whole line is kept. The trimming below also removes the
  // carriage return of a CRLF line.
  std::string s = line.substr(0, hash);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
  size_t i = 0;
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  return s.substr(i);
}

std::vector<std::string> Words(const std::string& s) {
  std::istringstream in(s);
  std::vector<std::string> w;
  for (std::string t; in >> t;) w.push_back(t);
  return w;
}

// An empty string is refused, as are signs, so a text that passes is never negative and gives stoi
// at least one digit.
bool AllDigits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "C-4", "F#3": note index 0..59 from C-2; "---" is none.
int ParseNote(const std::string& t, const std::string& file, int line) {
  if (t == "---") return -1;
  // A name's place in the table is its semitone. Only sharps are listed, so flats are not
  // accepted.
  static const char* names[12] = {"C-", "C#", "D-", "D#", "E-", "F-",
                                  "F#", "G-", "G#", "A-", "A#", "B-"};
  if (t.size() == 3 && std::isdigit(static_cast<unsigned char>(t[2]))) {
    for (int s = 0; s < 12; ++s) {
      if (t.compare(0, 2, names[s]) != 0) continue;
      int octave = t[2] - '0';
      if (octave < kLowestOctave || octave > kHighestOctave)
        throw InputError(file, line, "note " + t + " is outside octaves 2..6");
      // F#3 gives (3 - 2) * 12 + 6 = 18, and the highest note, B-6, gives 4 * 12 + 11 = 59.
      return (octave - kLowestOctave) * 12 + s;
    }
  }
  throw InputError(file, line, "bad note '" + t + "' (expected e.g. C-4, F#3 or ---)");
}

// Reads the notation only; ParseScore passes the result to CheckEffect for limits on the effect's
// value. Fields left as dots keep the 0 defaults.
ScoreCell ParseCell(const std::string& field, const std::string& file, int line, int channel) {
  std::vector<std::string> w = Words(field);
  std::string where = "channel " + std::to_string(channel + 1) + ": ";
  if (w.size() != 3)
    throw InputError(
        file, line,
        where + "a cell needs note, instrument and effect, got '" + StripComment(field) + "'");
  ScoreCell c;
  c.line = line;
  c.note = ParseNote(w[0], file, line);
  if (w[1] != "..") {
    // Exactly two digits are required, so "1" is refused. "00" gets through here but fails the
    // range check below, as no instrument is written "..".
    if (w[1].size() != 2 || !AllDigits(w[1]))
      throw InputError(file, line, where + "bad instrument '" + w[1] + "' (01..31 or ..)");
    c.instrument = std::stoi(w[1]);
    if (c.instrument < 1 || c.instrument > kInstrumentSlots)
      throw InputError(file, line, where + "instrument " + w[1] + " is outside 01..31");
  }
  if (w[2] != "...") {
    int d[3];
    // The length is checked before indexing; a wrong length makes all three digits -1 and so fails
    // below.
    for (int i = 0; i < 3; ++i) d[i] = w[2].size() == 3 ? HexDigit(w[2][i]) : -1;
    if (d[0] < 0 || d[1] < 0 || d[2] < 0)
      throw InputError(file, line, where + "bad effect '" + w[2] + "' (three hex digits or ...)");
    c.effect = d[0];
    // "C40" becomes effect 12 with parameter 4 * 16 + 0 = 64.
    c.param = d[1] * 16 + d[2];
  }
  return c;
}

void CheckEffect(const ScoreCell& c, const std::string& file, int line, int channel) {
  std::string where = "channel " + std::to_string(channel + 1) + ": ";
  if (c.effect == 0xD && ((c.param >> 4) > 6 || (c.param & 15) > 9))
    throw InputError(file, line, where + "pattern break row must be decimal 00..63");
  // The limit itself is allowed: C40 passes and C41 is refused.
  if (c.effect == 0xC && c.param > 64)
    throw InputError(file, line, where + "volume above 64 (40 hex)");
  if (c.effect == 0xF && c.param == 0)
    throw InputError(file, line, where + "speed 0 would halt the song");
}

}  // namespace

Score ParseScore(const std::string& text, const std::string& file) {
  Score score;
  score.file = file;
  std::istringstream in(text);
  std::string raw;
  int line = 0;
  // Points into score.patterns, which may move its elements when it grows, so it is set again
  // right after each emplace_back.
  ScorePattern* current = nullptr;
  int next_row = 0;
  std::set<int> numbers;
  std::map<int, int> order_lines;  // first line naming each ordered pattern
  while (std::getline(in, raw)) {
    ++line;
    std::string s = StripComment(raw);
    if (s.empty()) continue;
    std::vector<std::string> w = Words(s);
    if (w[0] == "title") {
      // Taking the first and last quote lets the title contain quotes itself. With a single quote
      // both searches find the same place, which is refused.
      size_t q1 = s.find('"'), q2 = s.rfind('"');
      if (q1 == std::string::npos || q2 == q1)
        throw InputError(file, line, "title needs a quoted text");
      score.title = s.substr(q1 + 1, q2 - q1 - 1);
      if (score.title.size() > 20) throw InputError(file, line, "title longer than 20 characters");
    } else if (w[0] == "order") {
      // Several order lines join into one list, and the length limit below applies to the total.
      for (size_t i = 1; i < w.size(); ++i) {
        if (!AllDigits(w[i])) throw InputError(file, line, "bad pattern number '" + w[i] + "'");
        int n = std::stoi(w[i]);
        if (n > 127) throw InputError(file, line, "pattern number above 127");
        score.order.push_back(n);
        // emplace leaves an existing entry alone, so the first line naming a pattern is the one
        // reported.
        order_lines.emplace(n, line);
      }
      if (score.order.size() > 128) throw InputError(file, line, "order list longer than 128");
    } else if (w[0] == "pattern") {
      if (w.size() != 2 || !AllDigits(w[1]) || std::stoi(w[1]) > 127)
        throw InputError(file, line, "pattern needs a number 0..127");
      int n = std::stoi(w[1]);
      if (!numbers.insert(n).second)
        throw InputError(file, line, "pattern " + w[1] + " is written twice");
      score.patterns.emplace_back();
      current = &score.patterns.back();
      current->number = n;
      current->line = line;
      next_row = 0;
    } else if (AllDigits(w[0].substr(0, w[0].find('|')))) {
      if (!current) throw InputError(file, line, "row outside a pattern");
      std::vector<std::string> fields;
      std::stringstream fs(s);
      // A closing '|' at the line's end adds no field, so rows may be written with or without it.
      for (std::string f; std::getline(fs, f, '|');) fields.push_back(f);
      int row = std::stoi(fields[0]);
      // Rows must run from 0 without gaps or repeats. A pattern may stop early, and its remaining
      // cells stay empty.
      if (row != next_row)
        throw InputError(
            file, line,
            "row " + std::to_string(row) + " where row " + std::to_string(next_row) + " was due");
      // After row 63 the row due is 64, which passes the check above. Without this stop it would
      // index cell 64 * 4 = 256, one past the end.
      if (row >= kRows) throw InputError(file, line, "more than 64 rows in a pattern");
      if (fields.size() != 1 + kChannels)
        throw InputError(
            file, line,
            "a row needs 4 channels separated by '|', got " + std::to_string(fields.size() - 1));
      for (int c = 0; c < kChannels; ++c) {
        ScoreCell cell = ParseCell(fields[1 + c], file, line, c);
        CheckEffect(cell, file, line, c);
        // Cells lie row by row: row 2, channel index 3 goes to 2 * 4 + 3 = 11.
        current->cells[row * kChannels + c] = cell;
      }
      ++next_row;
    } else {
      throw InputError(file, line, "unknown line '" + w[0] + "'");
    }
  }
  if (score.order.empty()) throw InputError(file, line, "no order list");
  // Checked after the whole text is read, because the order list may come before the patterns it
  // names. The map is sorted, so the lowest missing number is reported.
  for (const auto& [n, l] : order_lines)
    if (!numbers.count(n))
      throw InputError(file, l, "order names pattern " + std::to_string(n) + ", never written");
  return score;
}

}  // namespace music
