// snowstar-play: what the live player shows, drawn in place on the terminal.
#include "apps/play/views.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "apps/play/terminal.h"
#include "host/common/shown_text.h"
#include "pc/clock.h"
#include "pc/gf1.h"
#include "playback/cell_text.h"
#include "playback/clock_text.h"
#include "player/control.h"

namespace play {

namespace {

int g_drawn = 0;  // lines of the view on the terminal now

const char* const kBars[9] = {" ",      "\u2581", "\u2582", "\u2583", "\u2584",
                              "\u2585", "\u2586", "\u2587", "\u2588"};
// The same in ASCII, for a locale without UTF-8.
const char* const kAsciiBars[9] = {" ", ".", ":", "-", "=", "+", "*", "#", "@"};

const char* Bar(int level) {
  const int k = level < 0 ? 0 : (level > 8 ? 8 : level);
  return ShowsUtf8() ? kBars[k] : kAsciiBars[k];
}

// The first `columns` code points of s.
std::string Cut(const std::string& s, int columns) {
  int n = 0;
  for (size_t k = 0; k < s.size(); k++) {
    if ((static_cast<unsigned char>(s[k]) & 0xC0) != 0x80 && n++ == columns) return s.substr(0, k);
  }
  return s;
}

// Code points of s.
int Columns(const std::string& s) {
  int n = 0;
  for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// A name or title for the screen: control characters shown as '?', nothing of them sent.
std::string Printable(std::string s) {
  for (char& c : s) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return s;
}

std::string Format(const char* format, unsigned a, unsigned b = 0, unsigned c = 0, unsigned d = 0) {
  char buf[64];
  std::snprintf(buf, sizeof buf, format, a, b, c, d);
  return buf;
}

// One line, never wider than the terminal less one column (no wrap, no scroll): the
// state and time always; then order and row, gain, file number, the file's name, meters
// and title as they fit, in that order of need.
std::string StatusLine(const Status& s, int width) {
  std::string line = s.paused ? "paused " : "";
  line += Clock(s.heard) + "/" + (s.for_ever ? "loop" : s.total ? Clock(s.total) : "?");
  int used = int(line.size());
  auto add = [&](const std::string& text, int cols) {
    if (used + 2 + cols > width) return false;
    line += "  " + text;
    used += 2 + cols;
    return true;
  };
  const PlayerPosition at = PlayerGetPosition();
  const std::string position = Format("ord %u/%u row %02u", at.Order, at.SongLength, at.Row);
  add(position, int(position.size()));
  char b[64];
  std::snprintf(b, sizeof b, "%+.0f dB", s.gain_db);
  add(b, int(std::strlen(b)));
  if (s.files > 1) {
    std::snprintf(b, sizeof b, "%zu/%zu", s.file + 1, s.files);
    add(b, int(std::strlen(b)));
  }
  // The file's name (many songs have no title, or the same one), cut to what is left.
  const std::string name = Printable(s.name);
  if (const int room = width - used - 2; !name.empty() && room >= 4) {
    add(Cut(name, room), std::min(room, Columns(name)));
  }
  const uint16_t n = PlayerChannelCount();
  std::string meters = "[";
  for (uint16_t c = 0; c < n; c++) {
    if (s.muted >> c & 1) {
      meters += "-";
    } else {
      meters += Bar((PlayerGetChannel(uint8_t(c)).Level * 8 + 63) / 64);
    }
  }
  meters += "]";
  add(meters, n + 2);
  const std::string title = Printable(s.title);
  if (const int room = width - used - 2; !title.empty() && room >= 4) {
    add(Cut(title, room), std::min(room, Columns(title)));
  }
  if (used > width) line = Cut(line, std::max(0, width));
  return line;
}

// Cells laid out in columns of rows: as many columns as the width takes, filled top to
// bottom, at most `rows` lines.
// With a head, it stands above each column, in the first of the rows.
void Grid(const std::vector<std::string>& cells, int cell_columns, int width, int rows,
          std::vector<std::string>& lines, const std::string& head = "") {
  const int per_line = std::max(1, width / cell_columns);
  const int needed = int((cells.size() + size_t(per_line) - 1) / size_t(per_line));
  if (!head.empty()) rows = std::max(1, rows - 1);
  const int down = std::max(1, std::min(rows, needed));
  const int across = int((cells.size() + size_t(down) - 1) / size_t(down));
  if (!head.empty()) {
    std::string line;
    for (int c = 0; c < across && (c + 1) * cell_columns <= width; c++) line += head;
    lines.push_back(line);
  }
  for (int r = 0; r < down; r++) {
    std::string line;
    for (int c = 0; c < across; c++) {
      const size_t k = size_t(c * down + r);
      if (k >= cells.size() || (c + 1) * cell_columns > width) break;
      line += cells[k];
    }
    lines.push_back(line);
  }
}

// Channel meters: a bar per channel with its instrument and note.
void MeterLines(const Status& s, int width, int rows, std::vector<std::string>& lines) {
  const uint16_t n = PlayerChannelCount();
  if (n == 0) return;
  // "01 C-4 12 " and a bar of at least 4 columns, a blank after it.
  const int per_line_max = std::max(1, width / 15);
  const int across = std::min<int>(per_line_max, (n + rows - 1) / std::max(1, rows));
  const int cell = std::max(15, width / std::max(1, across));
  const int bar = cell - 11;
  std::vector<std::string> cells;
  for (uint16_t c = 0; c < n; c++) {
    const PlayerChannelView v = PlayerGetChannel(uint8_t(c));
    std::string text = Format("%02u ", c + 1u) + NoteName(v.Note) + " " +
                       (v.Instrument == 0 ? std::string("--") : Format("%02u", v.Instrument)) + " ";
    if (s.muted >> c & 1) {
      text += Cut("muted" + std::string(size_t(bar), ' '), bar);
    } else {
      const int eighths = v.Level * bar * 8 / 64;
      for (int k = 0; k < bar; k++) {
        const int part = std::clamp(eighths - 8 * k, 0, 8);
        text += Bar(part);
      }
    }
    cells.push_back(text + " ");
  }
  Grid(cells, cell, width, rows, lines);
}

// The rows around the current one, one column per channel that fits, the current marked.
void PatternLines(int width, int rows, std::vector<std::string>& lines) {
  const PlayerPosition at = PlayerGetPosition();
  const uint16_t n = PlayerChannelCount();
  const int cell = 14;  // "|C-4 01 64 A0F"
  const int shown = std::min<int>(n, std::max(1, (width - 3) / cell));
  const int hidden = int(n) - shown;
  int visible = std::max(1, std::min(rows, 15)) | 1;  // odd: the current in the middle
  if (hidden > 0) {  // a line below the rows says how many channels do not fit
    visible = std::max(1, std::min(rows - 1, 15));
    if (visible % 2 == 0) visible = std::max(1, visible - 1);
  }
  for (int r = int(at.Row) - visible / 2; r <= int(at.Row) + visible / 2; r++) {
    if (r < 0 || r >= int(at.Rows)) {
      lines.push_back("");
      continue;
    }
    std::string line = (r == at.Row ? ">" : " ") + Format("%02u", unsigned(r));
    for (int c = 0; c < shown; c++) {
      Cell cell_value{kNoNote, kNoInstrument, kNoVolume, kNoEffect, 0};
      PlayerGetCell(at.Order, uint16_t(r), uint8_t(c), cell_value);
      if (int(line.size()) + cell > width) break;
      line += "|" + CellText(cell_value);
    }
    lines.push_back(line);
  }
  if (hidden > 0) {
    lines.push_back(
        Format("channels 1-%u of %u shown; %u out of sight (a wider terminal shows more)",
               unsigned(shown), n, unsigned(hidden)));
  }
}

// The card: its output rate and active voices, then each voice's state.
void CardLines(int width, int rows, std::vector<std::string>& lines) {
  char b[96];
  int running = 0;
  for (uint32_t v = 0; v < pc::kGf1Voices; v++) running += pc::Gf1Voice(v).running;
  std::snprintf(b, sizeof b, "card: %u voices active, %.2f Hz, %d running", pc::Gf1ActiveVoices(),
                pc::Gf1RateHz(), running);
  lines.push_back(Cut(b, width));
  std::vector<std::string> cells;
  const bool background = PlayerHasBackgroundNotes();
  for (uint32_t v = 0; v < pc::kGf1Voices; v++) {
    const pc::Gf1VoiceState s = pc::Gf1Voice(v);
    const double hz = double(s.fc) / 1024.0 * pc::Gf1RateHz();
    // "01 * 22050 FFF 7 " : number, running, sample rate in Hz, log volume, pan.
    std::snprintf(b, sizeof b, "%02u %c %5.0f %03X %2u  ", v + 1, s.running ? '*' : ' ',
                  std::min(hz, 99999.0), s.volume & 0xFFF, s.pan);
    std::string cell = b;
    if (background) {
      // Whose note: "c03" channel 3's own, "b03" one channel 3 left in the background.
      const PlayerVoiceView x = PlayerGetVoice(uint8_t(v));
      char who[8] = "     ";
      if (x.Active)
        std::snprintf(who, sizeof who, "%c%02u  ", x.Background ? 'b' : 'c', x.Owner + 1u);
      cell.resize(cell.size() - 2);
      cell += std::string(" ") + who;
    }
    cells.push_back(cell);
  }
  // Voice, running, the sample's rate in Hz, the log volume, the pan (0 left .. 15 right),
  // and for songs with background notes whose note it sounds.
  std::snprintf(b, sizeof b, "%-2s %c %5s %3s %2s  ", "vc", 'r', "Hz", "vol", "pn");
  std::string head = b;
  if (background) {
    head.resize(head.size() - 2);
    head += " who  ";
  }
  Grid(cells, background ? 24 : 20, width, std::max(1, rows - 1), lines, head);
}

void Write(const std::string& text) {
#ifdef _WIN32
  std::fflush(stdout);
  if (WriteToConsole(text)) return;
#endif
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace

std::string Clock(uint64_t units) { return ClockText(units, ClockStyle::kWholeMinutes); }

std::vector<std::string> ViewLines(View view, const Status& s, int width, int height) {
  const int w = std::max(1, width - 1);
  std::vector<std::string> lines{StatusLine(s, w)};
  const int rows = std::max(1, height - 2);  // below the status line, a row to spare
  if (view == View::Meters) MeterLines(s, w, rows, lines);
  if (view == View::Pattern) PatternLines(w, rows, lines);
  if (view == View::Card) CardLines(w, rows, lines);
  for (std::string& line : lines) line = Cut(line, w);
  if (int(lines.size()) > std::max(1, height - 1)) lines.resize(size_t(std::max(1, height - 1)));
  return lines;
}

void ShowView(View view, const Status& s) {
  if (!ShowsStatus()) return;
  const std::vector<std::string> lines = ViewLines(view, s, TerminalWidth(), TerminalHeight());
  if (!MovesCursor()) {
    // The status line alone, written over itself after a carriage return; spaces cover
    // what a longer one left.
    int columns = 0;
    for (unsigned char c : lines[0]) columns += (c & 0xC0) != 0x80;
    Write("\r" + lines[0] + std::string(size_t(std::max(0, g_drawn - columns)), ' '));
    g_drawn = columns;
    return;
  }
  std::string out;
  if (g_drawn > 1) out += "\033[" + std::to_string(g_drawn - 1) + "A";
  out += "\r";
  for (size_t k = 0; k < lines.size(); k++) {
    out += "\033[K" + lines[k];
    if (k + 1 < lines.size()) out += "\r\n";
  }
  if (g_drawn > int(lines.size())) out += "\033[J";  // what a taller view left below
  g_drawn = int(lines.size());
  Write(out);
}

void ClearView() {
  if (!ShowsStatus() || g_drawn == 0) return;
  if (!MovesCursor()) {  // the status line blanked; the lines above go on after it
    Write("\r" + std::string(size_t(g_drawn), ' ') + "\r");
    g_drawn = 0;
    return;
  }
  std::string out;
  if (g_drawn > 1) out += "\033[" + std::to_string(g_drawn - 1) + "A";
  Write(out + "\r\033[J");
  g_drawn = 0;
}

void ShowAbove(const std::vector<std::string>& lines) {
  if (!ShowsStatus()) {
    for (const std::string& l : lines) std::fprintf(stderr, "%s\n", host::ShownText(l).c_str());
    return;
  }
  ClearView();
  // Whole lines: they stay in the terminal's history, where the terminal wraps a long
  // message rather than losing its end.
  std::string out;
  for (const std::string& l : lines) out += host::ShownText(l) + "\r\n";
  Write(out);
}

std::vector<std::string> KeyLines() {
  return {"keys: Space pause  Left/Right 10 s  Up/Down order  n/p file  </> tune",
          "      1-9,0 mute  +/- gain  v view  i instruments  h keys  q quit"};
}

std::vector<std::string> InstrumentLines() {
  std::vector<std::string> lines;
  const uint16_t n = PlayerInstrumentCount();
  for (uint16_t i = 1; i <= n; i++) {
    const std::string name = PlayerInstrumentName(uint8_t(i));
    lines.push_back(Format("%2u ", i) + name);
  }
  while (!lines.empty() && lines.back().size() == 3) lines.pop_back();
  if (lines.empty()) lines.push_back("(no instrument names)");
  return lines;
}

}  // namespace play
