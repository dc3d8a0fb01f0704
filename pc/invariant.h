// Invariants of the machine that hold by construction: a broken one is a fault in the
// code, never in what a program or a file does, so it stops the process at once, in
// every build, naming the place.
#pragma once
#include <cstdio>
#include <cstdlib>

#define PC_INVARIANT(condition, what)                                                  \
  do {                                                                                 \
    if (!(condition)) {                                                                \
      std::fprintf(stderr, "%s:%d: invariant broken: %s\n", __FILE__, __LINE__, what); \
      std::abort();                                                                    \
    }                                                                                  \
  } while (0)
