// Machine state for hosts: whether the program's entry is running.
#pragma once

namespace pc {
// True from the entry's start until it returns or exits (false while the final frame is
// delivered), so a host can tell the program's frames from the one delivered at exit.
bool ProgramRunning();
}  // namespace pc
