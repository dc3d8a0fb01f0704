// Running the intro on the headless host, and reading what it left in text memory.
#pragma once
#include <string>

#include "host/headless/headless.h"
#include "pc/memory.h"
#include "show_fixture.h"

namespace fixture {

// Text row r (0-based) of the text screen, trailing blanks dropped.
inline std::string TextRow(int r) {
  std::string s;
  for (int c = 0; c < 80; ++c) s.push_back(static_cast<char>(TextMemory()[(r * 80 + c) * 2]));
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

inline headless::Options ShowOptions(const std::string& program, uint64_t esc_frame) {
  headless::Options o;
  o.config = MachineConfig(program);
  o.keys = {{esc_frame, 0x01}};
  o.rand_seed = 1234;
  o.max_frames = esc_frame + 2000;
  return o;
}

// A program file holding the show's star.
inline std::string StarProgram(const std::string& name) {
  return ProgramFile(name, StarObject(StarVertices(), StarFaces()));
}

}  // namespace fixture
