// snowstar-play: the live player's terminal: raw mode, keys, size and signals.
#pragma once
#include <string>
#include <vector>

namespace play {

enum class Key {
  None,
  Quit,
  Pause,
  Back,
  Forward,
  NextOrder,
  PreviousOrder,
  NextFile,
  PreviousFile,
  NextTune,
  PreviousTune,
  Mute,
  GainUp,
  GainDown,
  View,
  Instruments,
  Help
};

struct KeyPress {
  Key key = Key::None;
  int channel = 0;  // for Mute: 0..9
};

// Puts the terminal into raw mode (keys without Enter, no echo) when standard input is
// one and the player is in the foreground, hides the cursor when standard output is one
// (and quiet is not asked), and catches the signals that suspend playback (those not
// ignored at start). RestoreTerminal puts back what was there; it also runs at exit.
void SetUpTerminal(bool quiet);
// Ctrl-C, SIGTERM, SIGQUIT and SIGHUP ask the player to quit (QuitRequested), from before
// the audio device's thread starts, so that none of them finds the player half set up.
void CatchQuitSignals();
void RestoreTerminal();
// Whether standard output is a terminal that shows the views.
bool ShowsStatus();
// Columns and rows of the terminal (80 and 24 when unknown).
int TerminalWidth();
int TerminalHeight();
// Whether Ctrl-C, SIGTERM or SIGHUP asked playback to end.
bool QuitRequested();
// Ctrl-Z (SIGTSTP): whether it came, and the suspension itself: the terminal as it was,
// the process stopped until SIGCONT, then raw mode again. The caller stops its sound
// around it.
bool SuspendRequested();
void Suspend();
// Raw mode again where the terminal lost it: after SIGCONT (a stop from outside, or fg
// after bg), once the player is in the foreground. Cheap; called every turn.
void KeepTerminal();
// The keys typed since the last look, in order.
std::vector<KeyPress> ReadKeys();

#ifdef _WIN32
// Writes UTF-8 text to standard output when that is a console, as UTF-16 (which a console
// shows whatever its code page); false, writing nothing, when it is not one.
bool WriteToConsole(const std::string& text);
#endif

}  // namespace play
