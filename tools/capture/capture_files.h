// PNG and WAV files for snowstar-capture.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// 0xRRGGBB pixels as an 8-bit RGB PNG; false with a message on stderr on failure.
bool SavePng(const std::string& path, const std::vector<uint32_t>& rgb, int width, int height);
// Interleaved stereo 16-bit samples as a PCM WAV file at rate_hz (rounded to whole Hz).
bool SaveWav(const std::string& path, const std::vector<int16_t>& stereo, uint32_t rate_hz);
