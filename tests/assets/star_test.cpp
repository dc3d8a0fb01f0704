// The star mesh source and its binary object.
#include <gtest/gtest.h>

#include <string>

#include "tools/star/star_object.h"

namespace {

std::string Check(const std::string& text) {
  embed::Diagnostics diag;
  star::StarObject obj;
  // The result and the object are dropped, since the callers look only at the messages.
  star::ParseStar(text, "s.txt", obj, diag);
  return diag.Text();
}

}  // namespace

TEST(Star, DeliveredMeshBecomesThe344ByteObject) {
  std::string text;
  embed::Diagnostics diag;
  ASSERT_TRUE(
      embed::ReadTextFile(std::string(SNOWSTAR_SOURCE_DIR) + "/assets/star.txt", text, diag));
  star::StarObject obj;
  ASSERT_TRUE(star::ParseStar(text, "star.txt", obj, diag)) << diag.Text();
  // The counts must hold before going on: the fixed offsets and the vertex indices up to 19 used
  // below rely on them.
  ASSERT_EQ(obj.vertices.size(), 20u);
  ASSERT_EQ(obj.faces.size(), 36u);
  const std::vector<uint8_t> bin = star::SerializeStar(obj);
  // 4 bytes of tag, two 2-byte counts, 20 vertices of 6 bytes and 36 faces of 6 bytes: 4 + 4 + 120
  // + 216 = 344.
  ASSERT_EQ(bin.size(), 344u);
  EXPECT_EQ(std::string(bin.begin(), bin.begin() + 4), "STAR");
  // Values are stored low byte first. The cast restores the sign: -141 is stored as 0x73 0xFF,
  // which joins to 0xFF73.
  auto at16 = [&](size_t i) { return static_cast<int16_t>(bin[i] | bin[i + 1] << 8); };
  EXPECT_EQ(at16(4), 20);
  EXPECT_EQ(at16(6), 36);
  // Vertex 1 is (-141, 42, 32); vertex 19 is (-93, 57, -129).
  EXPECT_EQ(at16(8 + 6), -141);
  EXPECT_EQ(at16(8 + 6 + 2), 42);
  // This is offset 126, the last vertex coordinate. The faces follow directly at 8 + 6 * 20 = 128.
  EXPECT_EQ(at16(8 + 6 * 19 + 4), -129);
  // The first face is (6, 5, 4) and the last (16, 18, 14), 0-based.
  EXPECT_EQ(at16(128), 6);
  EXPECT_EQ(at16(130), 5);
  EXPECT_EQ(at16(132), 4);
  // The last face, number 35, starts at 128 + 6 * 35 = 338 and ends with the object.
  EXPECT_EQ(at16(338), 16);
  EXPECT_EQ(at16(340), 18);
  EXPECT_EQ(at16(342), 14);
  // Every outline corner of one cap lies 15 units from its partner in the other.
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(obj.vertices[static_cast<size_t>(i)][0],
              obj.vertices[static_cast<size_t>(i + 10)][0]);
    EXPECT_EQ(
        obj.vertices[static_cast<size_t>(i + 10)][1] - obj.vertices[static_cast<size_t>(i)][1], 15);
  }
}

TEST(Star, RefusesBrokenMeshes) {
  // In the case with index 2, two vertices are announced but one is given, and the range is still
  // 0..1, so it follows the announced count. A wrong count is reported on the line that announced
  // it. A missing tag or faces section is reported without a line number.
  struct Case {
    std::string text;
    const char* message;
  } cases[] = {
      {"vertices 1\n0 0 0\nfaces 1\n0 0 0\n", "s.txt: no \"tag XXXX\" line"},
      {"tag ST\n", "s.txt:1: the tag is four characters"},
      {"tag STAR\nvertices 2\n0 0 0\nfaces 1\n0 1 2\n", "s.txt:5: vertex index 2 is outside 0..1"},
      {"tag STAR\nvertices 1\n0 0 0\nfaces 1\n0 -1 0\n", "vertex index -1 is outside 0..0"},
      {"tag STAR\nvertices 2\n0 0 0\nfaces 1\n0 0 0\n", "s.txt:2: announces 2 vertices, gives 1"},
      {"tag STAR\nvertices 1\n0 0 0\n1 1 1\nfaces 1\n0 0 0\n",
       "s.txt:4: more vertices than the 1 announced"},
      {"tag STAR\nvertices 1\n0 40000 0\nfaces 1\n0 0 0\n",
       "s.txt:3: coordinate 40000 does not fit 16 bits"},
      {"tag STAR\nvertices 10501\n", "s.txt:2: \"vertices N\" needs a count from 1 to 10500"},
      {"tag STAR\nfaces 1\n", "s.txt:2: the faces must come after the vertices"},
      {"tag STAR\nvertices 1\n0 0\n", "s.txt:3: expected three integers"},
      {"tag STAR\nvertices 1\n0 0 0\n", "s.txt: no \"faces M\" section"},
  };
  for (const Case& c : cases) {
    const std::string got = Check(c.text);
    // The wanted text may be one of several messages, as a single source can break more than one
    // rule.
    EXPECT_NE(got.find(c.message), std::string::npos) << c.text << "\ngot:\n" << got;
  }
}
