// SDL key scancodes to XT (set 1) make codes.
#pragma once
#include <SDL.h>
#include <cstdint>

namespace host {
// 0 for keys the PC's keyboard does not have.
uint8_t XtMakeCode(SDL_Scancode sc);
}  // namespace host
