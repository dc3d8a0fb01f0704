// Parsing of the star mesh's text form and its binary layout.
#include "tools/star/star_object.h"

#include <cerrno>
#include <cstdlib>
#include <sstream>

namespace star {
namespace {

// Splits a line (comment removed) into whitespace-separated words.
std::vector<std::string> Words(const std::string& line) {
  // Without a '#', find gives npos and substr keeps the whole line. A line holding only a comment
  // yields no words.
  std::istringstream in(line.substr(0, line.find('#')));
  std::vector<std::string> words;
  std::string w;
  while (in >> w) words.push_back(w);
  return words;
}

// Accepts a decimal number only if it fills the whole word: "12x" stops at the x and fails. strtol
// leaves errno alone on success, so it is cleared first to make an overflow visible. v may be
// changed even when the result is false.
bool ToLong(const std::string& s, long& v) {
  char* end = nullptr;
  errno = 0;
  v = std::strtol(s.c_str(), &end, 10);
  return !s.empty() && *end == '\0' && errno == 0;
}

// Low byte first; the unsigned copy keeps the two's complement bits, so -2 becomes FE FF.
void Put16(std::vector<uint8_t>& out, int16_t v) {
  uint16_t u = static_cast<uint16_t>(v);
  out.push_back(static_cast<uint8_t>(u & 0xFF));
  out.push_back(static_cast<uint8_t>(u >> 8));
}

}  // namespace

// Walks the lines once, with section deciding what a line of three numbers means. A bad data line
// is reported and skipped so that further errors still show, while a bad section line ends the
// parse. On failure out may be partly filled.
bool ParseStar(const std::string& text, const std::string& name, StarObject& out,
               embed::Diagnostics& diag) {
  // Success is judged by whether messages were added after this point, so those already in diag do
  // not count.
  const size_t errors_before = diag.messages.size();
  out = StarObject{};
  enum class Section { kNone, kVertices, kFaces } section = Section::kNone;
  long want_vertices = -1, want_faces = -1;
  int vertices_line = 0, faces_line = 0;
  bool have_tag = false;
  std::vector<int> face_lines;
  std::vector<std::string> lines = embed::SplitLines(text);
  for (size_t n = 0; n < lines.size(); ++n) {
    const int line_no = static_cast<int>(n + 1);
    std::vector<std::string> w = Words(lines[n]);
    if (w.empty()) continue;
    long count = 0;
    // Recognized in any section without leaving it; a later tag replaces an earlier one.
    if (w[0] == "tag") {
      if (w.size() != 2 || w[1].size() != 4) {
        diag.Error(name, line_no, "the tag is four characters: \"tag XXXX\"");
        continue;
      }
      for (int i = 0; i < 4; ++i) out.tag[static_cast<size_t>(i)] = w[1][static_cast<size_t>(i)];
      have_tag = true;
      continue;
    }
    if (w[0] == "vertices" || w[0] == "faces") {
      // The upper limit also keeps counts and vertex indices within int16, which the binary form
      // uses for both.
      if (w.size() != 2 || !ToLong(w[1], count) || count < 1 || count > kMaxEntries) {
        diag.Error(name, line_no,
                   "\"" + w[0] + " N\" needs a count from 1 to " + std::to_string(kMaxEntries));
        return false;
      }
      if (w[0] == "vertices") {
        if (want_vertices >= 0) {
          diag.Error(name, line_no, "the vertices are given twice");
          return false;
        }
        want_vertices = count;
        vertices_line = line_no;
        section = Section::kVertices;
      } else {
        // Face indices are checked against the vertex count as they are read, so that count must
        // be known by now.
        if (want_vertices < 0) {
          diag.Error(name, line_no, "the faces must come after the vertices");
          return false;
        }
        if (want_faces >= 0) {
          diag.Error(name, line_no, "the faces are given twice");
          return false;
        }
        want_faces = count;
        faces_line = line_no;
        section = Section::kFaces;
      }
      continue;
    }
    if (section == Section::kNone) {
      diag.Error(name, line_no, "expected \"tag\", \"vertices\" or \"faces\"");
      continue;
    }
    std::array<long, 3> v{};
    bool ok = w.size() == 3;
    for (size_t i = 0; ok && i < 3; ++i) ok = ToLong(w[i], v[i]);
    if (!ok) {
      diag.Error(name, line_no, "expected three integers");
      continue;
    }
    if (section == Section::kVertices) {
      // The list is already full, so each surplus line gets its own error and is not stored.
      if (static_cast<long>(out.vertices.size()) == want_vertices) {
        diag.Error(name, line_no,
                   "more vertices than the " + std::to_string(want_vertices) + " announced");
        continue;
      }
      std::array<int16_t, 3> p{};
      for (size_t i = 0; i < 3; ++i) {
        // Checked while still a long, since the cast would wrap: 40000 would turn into -25536.
        if (v[i] < -32768 || v[i] > 32767) {
          diag.Error(name, line_no, "coordinate " + std::to_string(v[i]) + " does not fit 16 bits");
          ok = false;
          break;
        }
        p[i] = static_cast<int16_t>(v[i]);
      }
      if (ok) out.vertices.push_back(p);
    } else {
      if (static_cast<long>(out.faces.size()) == want_faces) {
        diag.Error(name, line_no,
                   "more faces than the " + std::to_string(want_faces) + " announced");
        continue;
      }
      std::array<int16_t, 3> f{};
      for (size_t i = 0; i < 3; ++i) {
        // Compares with the announced count, not the vertices stored: "vertices 3" allows 0 to 2.
        // The shortage check after the loop makes sure those vertices really exist.
        if (v[i] < 0 || v[i] >= want_vertices) {
          diag.Error(name, line_no,
                     "vertex index " + std::to_string(v[i]) + " is outside 0.." +
                         std::to_string(want_vertices - 1));
          ok = false;
          break;
        }
        f[i] = static_cast<int16_t>(v[i]);
      }
      if (ok) out.faces.push_back(f);
    }
  }
  if (!have_tag) diag.Error(name, 0, "no \"tag XXXX\" line");
  if (want_vertices < 0) {
    diag.Error(name, 0, "no \"vertices N\" section");
  } else if (static_cast<long>(out.vertices.size()) < want_vertices &&
             diag.messages.size() == errors_before) {
    diag.Error(name, vertices_line,
               "announces " + std::to_string(want_vertices) + " vertices, gives " +
                   std::to_string(out.vertices.size()));
  }
  // Same rule as for the vertices, so a vertex shortage reported just above also silences a face
  // shortage.
  if (want_faces < 0) {
    diag.Error(name, 0, "no \"faces M\" section");
  } else if (static_cast<long>(out.faces.size()) < want_faces &&
             diag.messages.size() == errors_before) {
    diag.Error(name, faces_line,
               "announces " + std::to_string(want_faces) + " faces, gives " +
                   std::to_string(out.faces.size()));
  }
  return diag.messages.size() == errors_before;
}

// Produces 8 + 6n + 6m bytes: 3 vertices and 1 face give 8 + 18 + 6 = 32. The counts are narrowed
// to int16 unchecked, so the object must respect the limit that ParseStar enforces.
std::vector<uint8_t> SerializeStar(const StarObject& star) {
  std::vector<uint8_t> out(star.tag.begin(), star.tag.end());
  Put16(out, static_cast<int16_t>(star.vertices.size()));
  Put16(out, static_cast<int16_t>(star.faces.size()));
  for (const auto& v : star.vertices) {
    for (int16_t c : v) Put16(out, c);
  }
  for (const auto& f : star.faces) {
    for (int16_t c : f) Put16(out, c);
  }
  return out;
}

}  // namespace star
