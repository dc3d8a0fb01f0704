// snowstar-play: the live player's terminal: raw mode, keys, size and signals.
#include "apps/play/terminal.h"

#include <langinfo.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "apps/play/key_decoder.h"
#include "host/common/output_file.h"

namespace play {

namespace {

volatile sig_atomic_t g_quit = 0;
volatile sig_atomic_t g_suspend = 0;
volatile sig_atomic_t g_continued = 0;
void OnSignal(int) { g_quit = 1; }
void OnSuspend(int) { g_suspend = 1; }
void OnContinue(int) { g_continued = 1; }

// The terminal's settings at start, put back on every way out.
struct Terminal {
  bool raw = false;     // raw mode is set now
  bool keys = false;    // standard input is a terminal whose keys are read
  bool status = false;  // the views are drawn
  bool hidden = false;  // the cursor is hidden
  bool saved_ok = false;
  bool cursor = true;  // the terminal takes cursor control (TERM names one that does)
  bool utf8 = true;    // the locale's characters are UTF-8
  termios saved{};
} g_term;

bool Foreground() { return tcgetpgrp(STDIN_FILENO) == getpgrp(); }

void GoRaw() {
  if (!g_term.keys || g_term.raw || !Foreground()) return;
  if (!g_term.saved_ok) {
    if (tcgetattr(STDIN_FILENO, &g_term.saved) != 0) return;
    g_term.saved_ok = true;
  }
  termios t = g_term.saved;
  t.c_lflag &= tcflag_t(~(ICANON | ECHO));
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSANOW, &t) == 0) g_term.raw = true;
}

void HideCursor(bool hide) {
  if (!g_term.status || !g_term.cursor || g_term.hidden == hide) return;
  std::fputs(hide ? "\033[?25l" : "\033[?25h", stdout);
  std::fflush(stdout);
  g_term.hidden = hide;
}

// The terminal as it was, the views left standing.
void PutBack() {
  if (g_term.raw) {
    tcsetattr(STDIN_FILENO, TCSANOW, &g_term.saved);
    g_term.raw = false;
  }
  HideCursor(false);
}

}  // namespace

void RestoreTerminal() {
  PutBack();
  if (g_term.status) {
    std::fputs("\n", stdout);  // leave the status line standing
    std::fflush(stdout);
    g_term.status = false;
  }
}

void CatchQuitSignals() {
  // What the parent ignored (nohup, a background job's Ctrl-C) stays ignored.
  for (int sig : {SIGINT, SIGTERM, SIGQUIT, SIGHUP}) host::CatchSignal(sig, OnSignal);
}

void SetUpTerminal(bool quiet) {
  g_term.status = isatty(STDOUT_FILENO) != 0 && !quiet;
  // No TERM, or TERM=dumb: no cursor control. The locale's character set, looked up and
  // then left as the program had it.
  const char* term = std::getenv("TERM");
  g_term.cursor = term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0;
  const char* before = std::setlocale(LC_CTYPE, nullptr);
  const std::string kept = before != nullptr ? before : "C";
  std::setlocale(LC_CTYPE, "");
  g_term.utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  std::setlocale(LC_CTYPE, kept.c_str());
  g_term.keys = isatty(STDIN_FILENO) != 0;
  GoRaw();
  std::atexit(RestoreTerminal);
  if (g_term.keys) {
    host::CatchSignal(SIGTSTP, OnSuspend);
    host::CatchSignal(SIGCONT, OnContinue);
  }
  HideCursor(true);
}

bool ShowsStatus() { return g_term.status; }
bool MovesCursor() { return g_term.cursor; }
bool ShowsUtf8() { return g_term.utf8; }
bool QuitRequested() { return g_quit != 0; }
bool SuspendRequested() { return g_suspend != 0; }

void Suspend() {
  g_suspend = 0;
  PutBack();
  // Stop as the default action would, then carry on here once continued.
  struct sigaction dfl {
  }, mine{};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(SIGTSTP, &dfl, &mine);
  raise(SIGTSTP);
  sigaction(SIGTSTP, &mine, nullptr);
  g_continued = 1;
  KeepTerminal();
}

void KeepTerminal() {
  if (g_continued != 0) {
    g_continued = 0;
    // A stop from outside left the terminal to the shell, which may have reset it.
    g_term.raw = false;
  }
  if (!g_term.raw) GoRaw();
  HideCursor(g_term.raw || !g_term.keys);
}

int TerminalWidth() {
  winsize ws{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return 80;
}

int TerminalHeight() {
  winsize ws{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0) return ws.ws_row;
  return 24;
}

// The keys typed since the last look, in order: every byte waiting is read, and the
// decoder keeps a sequence's start until its end comes (apps/play/key_decoder.h).
std::vector<KeyPress> ReadKeys() {
  static KeyDecoder decoder;
  std::vector<KeyPress> keys;
  if (!g_term.raw || !Foreground()) return keys;  // a background read would stop us
  char buf[256];
  ssize_t n = 0;
  bool any = false;
  // Raw mode reads return at once; a burst longer than the buffer takes several.
  for (int reads = 0; reads < 64 && (n = read(STDIN_FILENO, buf, sizeof buf)) > 0; reads++) {
    any = true;
    for (const KeyPress& k : decoder.Feed(buf, size_t(n), KeyDecoder::Clock::now()))
      keys.push_back(k);
  }
  if (!any) {
    for (const KeyPress& k : decoder.Feed(nullptr, 0, KeyDecoder::Clock::now())) keys.push_back(k);
  }
  return keys;
}

}  // namespace play
