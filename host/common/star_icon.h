// The show's icon: its five-pointed star, bevelled and lit from the upper left, in the
// star's own pink-to-purple shades, on a transparent ground.
#pragma once
#include <cstdint>
#include <vector>

namespace host {

// size x size pixels, 0xAARRGGBB, row after row (straight, not premultiplied, alpha).
std::vector<uint32_t> StarIcon(int size);

}  // namespace host
