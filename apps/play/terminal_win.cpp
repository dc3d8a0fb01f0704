// snowstar-play: the live player's console on Windows: keys as console input events, the
// views through the console's VT sequences, Ctrl-C, Ctrl-Break and closing the console as
// the request to end.
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

#include "apps/play/terminal.h"

namespace play {

namespace {

volatile LONG g_quit = 0;

// The console's modes at start, put back on every way out.
struct Console {
  HANDLE in = INVALID_HANDLE_VALUE;
  HANDLE out = INVALID_HANDLE_VALUE;
  bool keys = false;    // standard input is a console whose keys are read
  bool status = false;  // the views are drawn
  bool raw = false;     // the input mode is changed now
  bool hidden = false;  // the cursor is hidden
  DWORD saved_in = 0;
  DWORD saved_out = 0;
  bool out_changed = false;
  UINT saved_cp = 0;
} g_con;

BOOL WINAPI OnConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT: InterlockedExchange(&g_quit, 1); return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      // The process ends when this returns: give playback a moment to stop first.
      InterlockedExchange(&g_quit, 1);
      Sleep(500);
      return TRUE;
  }
  return FALSE;
}

void GoRaw() {
  if (!g_con.keys || g_con.raw) return;
  // Keys one by one without echo; Ctrl-C stays the console's (it arrives as an event).
  DWORD mode = g_con.saved_in & ~DWORD(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_MOUSE_INPUT |
                                       ENABLE_WINDOW_INPUT | ENABLE_QUICK_EDIT_MODE);
  mode |= ENABLE_PROCESSED_INPUT | ENABLE_EXTENDED_FLAGS;
  if (SetConsoleMode(g_con.in, mode)) g_con.raw = true;
}

void HideCursor(bool hide) {
  if (!g_con.status || g_con.hidden == hide) return;
  std::fputs(hide ? "\033[?25l" : "\033[?25h", stdout);
  std::fflush(stdout);
  g_con.hidden = hide;
}

void PutBack() {
  if (g_con.raw) {
    SetConsoleMode(g_con.in, g_con.saved_in);
    g_con.raw = false;
  }
  HideCursor(false);
}

bool ScreenInfo(CONSOLE_SCREEN_BUFFER_INFO& info) {
  return g_con.out != INVALID_HANDLE_VALUE && GetConsoleScreenBufferInfo(g_con.out, &info);
}

}  // namespace

void RestoreTerminal() {
  PutBack();
  if (g_con.status) {
    std::fputs("\n", stdout);  // leave the status line standing
    std::fflush(stdout);
    g_con.status = false;
  }
  if (g_con.out_changed) {
    SetConsoleMode(g_con.out, g_con.saved_out);
    SetConsoleOutputCP(g_con.saved_cp);
    g_con.out_changed = false;
  }
}

void SetUpTerminal(bool quiet) {
  g_con.in = GetStdHandle(STD_INPUT_HANDLE);
  g_con.out = GetStdHandle(STD_OUTPUT_HANDLE);
  g_con.keys = GetConsoleMode(g_con.in, &g_con.saved_in) != 0;
  DWORD out_mode = 0;
  const bool console_out = GetConsoleMode(g_con.out, &out_mode) != 0;
  g_con.status = console_out && !quiet;
  if (console_out) {
    // The views are VT sequences and UTF-8 text.
    g_con.saved_out = out_mode;
    g_con.saved_cp = GetConsoleOutputCP();
    SetConsoleMode(g_con.out,
                   out_mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    SetConsoleOutputCP(CP_UTF8);
    g_con.out_changed = true;
  }
  GoRaw();
  std::atexit(RestoreTerminal);
  HideCursor(true);
}

void CatchQuitSignals() { SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }

bool ShowsStatus() { return g_con.status; }
// The console takes VT sequences (set up above) and UTF-8 text.
bool MovesCursor() { return g_con.status; }
bool ShowsUtf8() { return true; }
bool QuitRequested() { return g_quit != 0; }
// A console has no suspension (Ctrl-Z is a key like the others here).
bool SuspendRequested() { return false; }
void Suspend() {}

void KeepTerminal() {
  if (!g_con.raw) GoRaw();
  HideCursor(g_con.raw || !g_con.keys);
}

int TerminalWidth() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (ScreenInfo(info) && info.srWindow.Right >= info.srWindow.Left)
    return info.srWindow.Right - info.srWindow.Left + 1;
  return 80;
}

int TerminalHeight() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (ScreenInfo(info) && info.srWindow.Bottom >= info.srWindow.Top)
    return info.srWindow.Bottom - info.srWindow.Top + 1;
  return 24;
}

namespace {

// The key a console input event stands for: the same keys as on a terminal (Esc and q
// quit, the arrows seek and change order).
KeyPress KeyOf(const KEY_EVENT_RECORD& e) {
  KeyPress p;
  const wchar_t c = e.uChar.UnicodeChar;
  switch (e.wVirtualKeyCode) {
    case VK_UP: p.key = Key::NextOrder; return p;
    case VK_DOWN: p.key = Key::PreviousOrder; return p;
    case VK_RIGHT: p.key = Key::Forward; return p;
    case VK_LEFT: p.key = Key::Back; return p;
    case VK_ESCAPE: p.key = Key::Quit; return p;
    default: break;
  }
  if (c == L'q' || c == L'Q' || c == 3) {
    p.key = Key::Quit;
  } else if (c == L' ') {
    p.key = Key::Pause;
  } else if (c == L'n') {
    p.key = Key::NextFile;
  } else if (c == L'p') {
    p.key = Key::PreviousFile;
  } else if (c >= L'0' && c <= L'9') {
    p.key = Key::Mute;
    p.channel = c == L'0' ? 9 : int(c - L'1');
  } else if (c == L'+' || c == L'=') {
    p.key = Key::GainUp;
  } else if (c == L'-' || c == L'_') {
    p.key = Key::GainDown;
  } else if (c == L'v' || c == L'V') {
    p.key = Key::View;
  } else if (c == L'i' || c == L'I') {
    p.key = Key::Instruments;
  } else if (c == L'>' || c == L'.') {
    p.key = Key::NextTune;
  } else if (c == L'<' || c == L',') {
    p.key = Key::PreviousTune;
  } else if (c == L'h' || c == L'H' || c == L'?') {
    p.key = Key::Help;
  }
  return p;
}

// The console's keys, read by a thread of their own that waits in ReadConsoleInputW (a
// console that reads from a terminal, as wine's does, takes keys in only for a read that
// waits), and handed over here.
std::mutex g_keys_mutex;
std::deque<KeyPress> g_keys;

void ReadConsoleKeys() {
  for (;;) {
    INPUT_RECORD records[64];
    DWORD n = 0;
    if (!ReadConsoleInputW(g_con.in, records, DWORD(std::size(records)), &n)) return;
    std::lock_guard<std::mutex> lock(g_keys_mutex);
    for (DWORD k = 0; k < n; k++) {
      if (records[k].EventType != KEY_EVENT || !records[k].Event.KeyEvent.bKeyDown) continue;
      const KeyPress p = KeyOf(records[k].Event.KeyEvent);
      const WORD repeat = records[k].Event.KeyEvent.wRepeatCount;
      for (WORD r = 0; p.key != Key::None && r < (repeat ? repeat : 1); r++) g_keys.push_back(p);
    }
  }
}

}  // namespace

bool WriteToConsole(const std::string& text) {
  DWORD mode = 0;
  if (g_con.out == INVALID_HANDLE_VALUE || !GetConsoleMode(g_con.out, &mode)) return false;
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
  std::wstring wide(size_t(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), wide.data(), n);
  for (size_t done = 0; done < wide.size();) {
    DWORD wrote = 0;
    if (!WriteConsoleW(g_con.out, wide.data() + done, DWORD(wide.size() - done), &wrote, nullptr) ||
        wrote == 0)
      break;
    done += wrote;
  }
  return true;
}

std::vector<KeyPress> ReadKeys() {
  static const bool started = [] {
    if (g_con.keys) std::thread(ReadConsoleKeys).detach();
    return true;
  }();
  (void)started;
  std::vector<KeyPress> keys;
  std::lock_guard<std::mutex> lock(g_keys_mutex);
  if (!g_con.raw) return keys;
  keys.assign(g_keys.begin(), g_keys.end());
  g_keys.clear();
  return keys;
}

}  // namespace play
