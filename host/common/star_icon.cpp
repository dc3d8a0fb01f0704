// The icon drawn from geometry: ten triangles from the centre to the star's points and
// notches, each shaded by the way its facet faces the light, edges smoothed by sampling
// every pixel 4x4 times.
#include "host/common/star_icon.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace host {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kSub = 4;  // samples per pixel side

struct Point {
  double x, y;
};

double Cross(Point a, Point b, Point p) {
  return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
}

bool Inside(const std::array<Point, 3>& t, Point p) {
  const double d1 = Cross(t[0], t[1], p), d2 = Cross(t[1], t[2], p), d3 = Cross(t[2], t[0], p);
  const bool neg = d1 < 0 || d2 < 0 || d3<0, pos = d1> 0 || d2 > 0 || d3 > 0;
  return !(neg && pos);
}

// The star's shade ramp (DAC values 61,31,53 at the light down to 18,9,16), in 8 bits.
void Shade(double light, double& r, double& g, double& b) {
  const double t = std::clamp(light, 0.0, 1.0);
  r = (18 + (61 - 18) * t) * 255.0 / 63;
  g = (9 + (31 - 9) * t) * 255.0 / 63;
  b = (16 + (53 - 16) * t) * 255.0 / 63;
}

}  // namespace

std::vector<uint32_t> StarIcon(int size) {
  std::vector<uint32_t> out(static_cast<size_t>(size) * size, 0);
  if (size <= 0) return out;
  const Point c{size / 2.0, size / 2.0 + size * 0.03};
  const double outer = size * 0.49, inner = outer * 0.42;
  std::array<std::array<Point, 3>, 10> facets;
  std::array<double, 10> light;
  const double light_angle = -3 * kPi / 4;  // from the upper left
  for (int k = 0; k < 10; ++k) {
    // Point k/2 at the top for k = 0, notches between; facet k runs from one to the next.
    const auto at = [&](int i) {
      const double a = -kPi / 2 + i * kPi / 5;
      const double r = i % 2 == 0 ? outer : inner;
      return Point{c.x + r * std::cos(a), c.y + r * std::sin(a)};
    };
    facets[k] = {c, at(k), at(k + 1)};
    const double mid = -kPi / 2 + (k + 0.5) * kPi / 5;
    // Each arm has a ridge: its two facets face apart by a quarter turn.
    const double facing = mid + (k % 2 == 0 ? kPi / 4 : -kPi / 4);
    light[k] = 0.5 + 0.5 * std::cos(facing - light_angle);
  }
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      double r = 0, g = 0, b = 0;
      int hits = 0;
      for (int sy = 0; sy < kSub; ++sy) {
        for (int sx = 0; sx < kSub; ++sx) {
          const Point p{x + (sx + 0.5) / kSub, y + (sy + 0.5) / kSub};
          for (int k = 0; k < 10; ++k) {
            if (!Inside(facets[k], p)) continue;
            double fr, fg, fb;
            Shade(light[k], fr, fg, fb);
            r += fr;
            g += fg;
            b += fb;
            ++hits;
            break;
          }
        }
      }
      if (hits == 0) continue;
      const auto channel = [&](double v) {
        return uint32_t(std::lround(std::clamp(v / hits, 0.0, 255.0)));
      };
      const uint32_t alpha = uint32_t(std::lround(255.0 * hits / (kSub * kSub)));
      out[static_cast<size_t>(y) * size + x] =
          (alpha << 24) | (channel(r) << 16) | (channel(g) << 8) | channel(b);
    }
  }
  return out;
}

}  // namespace host
