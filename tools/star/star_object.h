// The star mesh: its text source and the binary star object appended to the program file.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/embed/diagnostics.h"

namespace star {

// The program's buffers hold this many vertices and faces.
constexpr int kMaxEntries = 10500;

struct StarObject {
  std::array<char, 4> tag{};
  std::vector<std::array<int16_t, 3>> vertices;  // x, y, z
  std::vector<std::array<int16_t, 3>> faces;     // 0-based vertex indices, drawing order
};

// Parses the text form ("tag XXXX", "vertices N" and N lines "x y z", "faces M" and M lines
// "a b c", '#' comments); checks counts, int16 ranges and that every index names a vertex.
bool ParseStar(const std::string& text, const std::string& name, StarObject& out,
               embed::Diagnostics& diag);

// The binary object: tag, int16 n, int16 m, vertices, faces, all little-endian.
std::vector<uint8_t> SerializeStar(const StarObject& star);

}  // namespace star
