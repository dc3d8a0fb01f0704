// GusPlay: small units every part of the player shares: clamping, effect memory and the
// byte orders of the module files.
#pragma once
#include <cstdint>

// v limited to lo..hi.
constexpr int32_t Clamp(int32_t v, int32_t lo, int32_t hi) {
  return v < lo ? lo : (v > hi ? hi : v);
}

// An effect's parameter with memory, "v or M": a non-zero v is stored in the memory and
// taken; a zero one takes the memory.
inline uint8_t OrMemory(uint8_t v, uint8_t& memory) {
  if (v != 0) memory = v;
  return memory;
}

// Numbers as the module files store them.
constexpr uint16_t Little16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
constexpr uint32_t Little32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
constexpr uint16_t Big16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
