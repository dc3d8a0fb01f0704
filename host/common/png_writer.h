// PNG pictures written through an OutputFile: complete under their name, or not at all.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace host {

// 0xRRGGBB pixels as an 8-bit RGB PNG (alpha: 0xAARRGGBB as RGBA). False with a message in
// error; nothing is left under path but what was there before.
bool SavePng(const std::string& path, const std::vector<uint32_t>& pixels, int width, int height,
             std::string& error, bool alpha = false);

}  // namespace host
