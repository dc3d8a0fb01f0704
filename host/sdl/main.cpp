// snowstar: the intro on the desktop.
#include "host/sdl/sdl_host.h"
#include "intro/intro.h"

int main() { return host::RunOnDesktop(IntroMain); }
