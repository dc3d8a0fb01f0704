// The desktop host: a window for the picture, the audio device for the card, the keyboard.
#pragma once

namespace host {

// Powers on the PC with SDL behind it, runs the program entry, leaves the final text
// screen in the terminal and returns the program's exit code.
int RunOnDesktop(void (*entry)());

}  // namespace host
