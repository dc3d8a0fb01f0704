// Star stage: rotation, shading, the depth sort, culling and drawing of the show's mesh.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include "gfx/sintab.h"
#include "intro/intro.h"
#include "show_fixture.h"

namespace {

// The star's buffers in plain vectors, filled with a mesh as the loader would fill them.
struct StarBuffers {
  // Three vertex numbers per face lie in a row, so the constructor can view this flat vector as
  // rows of three through a cast.
  std::vector<int16_t> faces = std::vector<int16_t>(kMaxStarEntries * 3);
  std::vector<int16_t> lists[8];
  // Points the star's global buffer pointers at these vectors and fills the sine and cosine
  // tables. A test therefore needs a live StarBuffers even when it only calls RotatePoint and
  // loads no mesh.
  StarBuffers() {
    for (auto& l : lists) l.assign(kMaxStarEntries, 0);
    Faces = reinterpret_cast<int16_t(*)[3]>(faces.data());
    int16_t** targets[8] = {&VisibleFaces, &DepthKeys, &ScreenX, &ScreenY,
                            &ScreenZ,      &VertexX,   &VertexY, &VertexZ};
    // The stored pointers stay valid because the vectors are never resized after the assign above.
    for (int i = 0; i < 8; ++i) *targets[i] = lists[i].data();
    for (int i = 0; i < 256; ++i) {
      StarCos[i] = TableCosine(i);
      StarSin[i] = TableSine(i);
    }
  }
  // Sets the counts and overwrites only that many entries, so a smaller second mesh leaves old
  // values behind the new counts. The sizes are not checked against kMaxStarEntries.
  void Mesh(const std::vector<fixture::Vertex>& v, const std::vector<fixture::Face>& f) {
    VertexCount = static_cast<int16_t>(v.size());
    FaceCount = static_cast<int16_t>(f.size());
    for (size_t i = 0; i < v.size(); ++i) {
      VertexX[i] = v[i].x;
      VertexY[i] = v[i].y;
      VertexZ[i] = v[i].z;
    }
    for (size_t i = 0; i < f.size(); ++i) {
      // Fixture faces number their vertices from 0, the star from 1: face {0, 1, 2} is stored as
      // 1, 2, 3, and vertex n is found at index n - 1.
      Faces[i][0] = static_cast<int16_t>(f[i].a + 1);
      Faces[i][1] = static_cast<int16_t>(f[i].b + 1);
      Faces[i][2] = static_cast<int16_t>(f[i].c + 1);
    }
  }
  // The pointers are shared globals, so two StarBuffers must not overlap: the first one destroyed
  // would clear the pointers for the other.
  ~StarBuffers() {
    Faces = nullptr;
    VisibleFaces = DepthKeys = ScreenX = ScreenY = ScreenZ = VertexX = VertexY = VertexZ = nullptr;
  }
};

// The casts wrap at 256: frame 200 gives AngleX 200 and AngleY and AngleZ 400 - 256 = 144. Frames
// 0 to 255 thus cover the whole cycle of poses.
void SetAngles(int frame) {
  AngleX = static_cast<uint8_t>(frame);
  AngleY = static_cast<uint8_t>(2 * frame);
  AngleZ = static_cast<uint8_t>(2 * frame);
}

}  // namespace

// This needs a cosine of exactly 128 at step 0; with 127, a coordinate of 100 would become 12700 /
// 128 = 99.
TEST(Star, RotationByZeroAnglesLeavesPointsUnchanged) {
  StarBuffers b;
  for (const fixture::Vertex& v : fixture::StarVertices()) {
    int16_t x = v.x, y = v.y, z = v.z;
    RotatePoint(x, y, z, 0, 0, 0);
    EXPECT_EQ(x, v.x);
    EXPECT_EQ(y, v.y);
    EXPECT_EQ(z, v.z);
  }
}

TEST(Star, RotationDividesTruncatingTowardZero) {
  StarBuffers b;
  // About z by step 32 (cos 90, sin 91): x = (90 * -1) / 128 = -0.70 -> 0, y = -91 / 128 -> 0.
  int16_t x = -1, y = 0, z = 0;
  // A right shift by 7 in place of the division would round -90 / 128 down to -1, which is the
  // difference this case catches.
  RotatePoint(x, y, z, 0, 0, 32);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  // A quarter turn about x (step 64: cos -1, sin 128): y' = (-1 * 3 - 128 * 0) / 128 -> 0,
  // z' = (128 * 3) / 128 = 3.
  x = 0, y = 3, z = 0;
  RotatePoint(x, y, z, 64, 0, 0);
  EXPECT_EQ(y, 0);
  EXPECT_EQ(z, 3);
  // Each step against a reference in exact integers with truncation.
  std::mt19937 rng(7);
  for (int n = 0; n < 2000; ++n) {
    // The remainder is 0..399, so each coordinate lies in -200..199 and both signs reach the
    // truncation.
    const int16_t x0 = static_cast<int16_t>(rng() % 400) - 200,
                  y0 = static_cast<int16_t>(rng() % 400) - 200,
                  z0 = static_cast<int16_t>(rng() % 400) - 200;
    const uint8_t a = rng() & 255, bb = rng() & 255, c = rng() & 255;
    const auto t = [](int64_t v) { return static_cast<int16_t>(v / 128); };
    // The reference turns about x, then y, then z, and truncates after each turn. Merging the
    // turns into one product would round differently and no longer match.
    const int16_t y1 = t(int64_t{StarCos[a]} * y0 - int64_t{StarSin[a]} * z0);
    const int16_t z1 = t(int64_t{StarSin[a]} * y0 + int64_t{StarCos[a]} * z0);
    const int16_t x2 = t(int64_t{StarCos[bb]} * x0 + int64_t{StarSin[bb]} * z1);
    const int16_t z2 = t(int64_t{StarCos[bb]} * z1 - int64_t{StarSin[bb]} * x0);
    int16_t x = x0, y = y0, z = z0;
    RotatePoint(x, y, z, a, bb, c);
    // The last turn is about z and leaves z alone, so z is compared with the result of the second
    // turn.
    ASSERT_EQ(z, z2);
    ASSERT_EQ(x, t(int64_t{StarCos[c]} * x2 - int64_t{StarSin[c]} * y1));
    ASSERT_EQ(y, t(int64_t{StarSin[c]} * x2 + int64_t{StarCos[c]} * y1));
  }
}

TEST(Star, ShadeIsTheNearestIntegerToDepthOver5Point5PlusFive) {
  StarBuffers b;
  // No depth falls halfway between two integers, since z / 5.5 = 2z / 11 has an odd denominator,
  // so the way lround breaks ties plays no part. For 301 the quotient is 54.7, rounded to 55, and
  // 5 more gives 60.
  for (int z = -700; z <= 1500; ++z) {
    ScreenZ[0] = static_cast<int16_t>(z);
    ASSERT_EQ(FaceShade(1), std::lround(z / 5.5) + 5) << z;
  }
  ScreenZ[0] = 301;
  EXPECT_EQ(FaceShade(1), 60);
}

TEST(Star, SortOrdersKeysDescendingAndCarriesTheFaceNumbers) {
  StarBuffers b;
  std::mt19937 rng(3);
  for (int n : {1, 2, 3, 10, 37, 500}) {
    std::vector<std::pair<int16_t, int16_t>> pairs;
    for (int i = 0; i < n; ++i) {
      // Only 40 different keys exist, so 500 entries must repeat some of them.
      DepthKeys[i] = static_cast<int16_t>(900 + rng() % 40);  // many equal keys
      VisibleFaces[i] = static_cast<int16_t>(i + 1);
      pairs.push_back({DepthKeys[i], VisibleFaces[i]});
    }
    SortFaces(static_cast<int16_t>(n));
    std::vector<std::pair<int16_t, int16_t>> got;
    for (int i = 0; i < n; ++i) {
      if (i > 0) {
        ASSERT_GE(DepthKeys[i - 1], DepthKeys[i]);
      }
      got.push_back({DepthKeys[i], VisibleFaces[i]});
    }
    // Both lists are sorted the same way before they are compared, because the order of faces with
    // equal keys is left open. What must hold is that each key keeps its own face number.
    std::sort(pairs.begin(), pairs.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, pairs) << n;
  }
  SortFaces(0);  // nothing to sort
}

TEST(Star, EveryFrameKeepsBetween9And21FacesAndStaysAboveTheTextArea) {
  StarBuffers b;
  fixture::TestPage page;
  b.Mesh(fixture::StarVertices(), fixture::StarFaces());
  StarScale = 150;
  StarY = 45;
  for (int frame = 0; frame < 256; ++frame) {
    // Without this, pixels of earlier frames would stay on the page and be counted and checked as
    // this frame's.
    std::fill(Page, Page + 64000, 0);
    SetAngles(frame);
    DrawStar();
    EXPECT_GE(VisibleCount, 9) << frame;
    EXPECT_LE(VisibleCount, 21) << frame;
    for (int i = 0; i < VertexCount; ++i) {
      ASSERT_GE(ScreenZ[i], 301);
      ASSERT_LE(ScreenZ[i], 637);
    }
    int pixels = 0;
    for (int i = 0; i < 64000; ++i) {
      if (Page[i] == 0) continue;
      ++pixels;
      ASSERT_LE(i / 320, 101) << "frame " << frame;  // ClearPageTop clears rows 0..101
      ASSERT_GE(Page[i], 60);
      ASSERT_LE(Page[i], 120);
    }
    EXPECT_GT(pixels, 300) << frame;  // edge-on, the star is still a band of pixels
  }
  EXPECT_TRUE(page.guards_intact());
}

TEST(Star, FacesWithZeroAreaOrBehindTheEyeAreNotDrawn) {
  StarBuffers b;
  fixture::TestPage page;
  StarScale = 150;
  StarY = 100;
  SetAngles(0);
  // A collinear face, a face with a vertex behind the eye, and one vertex at the eye.
  b.Mesh(
      {{0, 0, 0}, {10, 10, 0}, {20, 20, 0}, {-50, 0, -600}, {40, 0, 0}, {0, 40, 0}, {0, 0, -468}},
      {{0, 1, 2}, {3, 4, 5}, {6, 4, 5}, {2, 0, 1}});
  DrawStar();
  EXPECT_EQ(VisibleCount, 0);
  EXPECT_TRUE(std::all_of(Page, Page + 64000, [](uint8_t v) { return v == 0; }));
  // With no face at all nothing is sorted or drawn.
  b.Mesh({{0, 0, 0}}, {});
  DrawStar();
  EXPECT_EQ(VisibleCount, 0);
}

TEST(Star, OnlyFacesTurnedTowardsTheViewerSurvive) {
  StarBuffers b;
  fixture::TestPage page;
  StarScale = 150;
  StarY = 100;
  SetAngles(0);
  // One triangle in both windings: only one of them faces the viewer.
  b.Mesh({{-60, -40, 0}, {60, -40, 0}, {0, 50, 0}}, {{0, 1, 2}, {0, 2, 1}});
  DrawStar();
  ASSERT_EQ(VisibleCount, 1);
  // Two lookups count from 1 here: VisibleFaces holds face numbers, and each face row holds vertex
  // numbers, hence the - 1 at both levels.
  const int16_t f = VisibleFaces[0];
  const int16_t va = Faces[f - 1][0], vb = Faces[f - 1][1], vc = Faces[f - 1][2];
  // The cross product's sign tells the winding. With the mesh's own x and y in place of the
  // projected ones, {0, 1, 2} gives 60 * 0 - 120 * 90 = -10800 and {0, 2, 1} gives +10800. A
  // collinear face gives 0.
  const int32_t d = (ScreenX[vc - 1] - ScreenX[va - 1]) * (ScreenY[vb - 1] - ScreenY[va - 1]) -
                    (ScreenX[vb - 1] - ScreenX[va - 1]) * (ScreenY[vc - 1] - ScreenY[va - 1]);
  EXPECT_GT(d, 0);
  // The sort key is the plain sum of the three depths, not their mean.
  EXPECT_EQ(DepthKeys[0], ScreenZ[va - 1] + ScreenZ[vb - 1] + ScreenZ[vc - 1]);
}
