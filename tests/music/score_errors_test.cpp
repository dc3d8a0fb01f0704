// The music tool refuses malformed scores and recipes with the file and line of the fault.
#include <gtest/gtest.h>

#include "tools/music/music_model.h"

namespace {

const char* kHead = "title \"t\"\norder 00\npattern 00\n";
const char* kEmptyRow = "--- .. ... | --- .. ... | --- .. ... | --- .. ...";

// Returns the message of the InputError thrown by the parser or the instrument check, or an empty
// string when neither throws. An empty result makes the callers' searches fail, so an accepted bad
// score is reported.
std::string ScoreError(const std::string& text) {
  try {
    music::Score s = music::ParseScore(text, "bad.txt");
    music::Recipe r;
    // Instrument 1 is the only one with a recipe, so a score that plays instrument 2 parses but
    // fails the check.
    r.number = 1;
    music::CheckScoreInstruments(s, {r});
  } catch (const music::InputError& e) {
    return e.what();
  }
  return "";
}

struct Case {
  const char* body;  // after the head lines (line 4 on)
  const char* where;
  const char* words;
};

TEST(ScoreErrors, NamesFileLineAndFault) {
  // Effect parameters are hexadecimal: C41 asks for volume 65, one above the limit. D70 is read as
  // decimal digits, row 70, past the last row 63.
  const Case cases[] = {
      {"00 | H-4 01 ... | --- .. ... | --- .. ... | --- .. ...", "bad.txt:4:", "bad note 'H-4'"},
      {"00 | C-7 01 ... | --- .. ... | --- .. ... | --- .. ...", "bad.txt:4:", "outside octaves"},
      {"00 | C-4 01 ... | --- .. ... | --- .. ...", "bad.txt:4:", "4 channels"},
      {"00 | C-4 01 ... | --- .. ... | --- .. ... | --- .. ...\n"
       "02 | --- .. ... | --- .. ... | --- .. ... | --- .. ...",
       "bad.txt:5:", "row 1 was due"},
      {"00 | C-4 01 XYZ | --- .. ... | --- .. ... | --- .. ...", "bad.txt:4:", "bad effect 'XYZ'"},
      {"00 | C-4 01 D70 | --- .. ... | --- .. ... | --- .. ...", "bad.txt:4:", "pattern break row"},
      {"00 | C-4 01 C41 | --- .. ... | --- .. ... | --- .. ...", "bad.txt:4:", "volume above 64"},
      {"00 | C-4 01 F00 | --- .. ... | --- .. ... | --- .. ...", "bad.txt:4:", "halt"},
      {"00 | C-4 32 ... | --- .. ... | --- .. ... | --- .. ...", "bad.txt:4:", "outside 01..31"},
      {"00 | C-4 01 | --- .. ... | --- .. ... | --- .. ...", "bad.txt:4:", "channel 1"},
      {"00 | --- .. ... | C-4 02 ... | --- .. ... | --- .. ...",
       "bad.txt:4:", "instrument 2 has no recipe"},
      {"pattern 00", "bad.txt:4:", "written twice"},
      {"tempo 125", "bad.txt:4:", "unknown line"},
  };
  for (const Case& c : cases) {
    std::string msg = ScoreError(std::string(kHead) + c.body + "\n");
    EXPECT_NE(msg.find(c.where), std::string::npos) << c.body << " -> " << msg;
    EXPECT_NE(msg.find(c.words), std::string::npos) << c.body << " -> " << msg;
  }
}

TEST(ScoreErrors, OrderNamingAMissingPatternPointsAtTheOrderLine) {
  std::string msg = ScoreError("order 00 03\npattern 00\n");
  EXPECT_NE(msg.find("bad.txt:1:"), std::string::npos) << msg;
  EXPECT_NE(msg.find("pattern 3"), std::string::npos) << msg;
}

TEST(ScoreErrors, SixtyFifthRowIsRefused) {
  std::string text = kHead;
  for (int r = 0; r <= 64; ++r)
    text += (r < 10 ? "0" : "") + std::to_string(r) + " | " + kEmptyRow + "\n";
  std::string msg = ScoreError(text);
  EXPECT_NE(msg.find("bad.txt:68:"), std::string::npos) << msg;
  EXPECT_NE(msg.find("more than 64 rows"), std::string::npos) << msg;
}

TEST(ScoreErrors, SharpNotesAreNotComments) {
  music::Score s = music::ParseScore(
      std::string(kHead) + "00 | F#4 01 ... | --- .. ... | --- .. ... | --- .. ...  # a comment\n",
      "ok.txt");
  // Notes count semitones from C-2 as 0: octave 4 adds 2 * 12 and F# is 6 above C, giving 30. The
  // '#' within the note must survive while the later one starts a comment.
  EXPECT_EQ(s.patterns[0].cells[0].note, 2 * 12 + 6);
}

// The recipe counterpart of ScoreError: the parsed recipes are dropped, and only the message
// matters.
std::string RecipeError(const std::string& text) {
  try {
    music::ParseRecipes(text, "inst.txt");
  } catch (const music::InputError& e) {
    return e.what();
  }
  return "";
}

TEST(RecipeErrors, NamesFileLineAndFault) {
  const Case cases[] = {
      {"instrument 1 a\n  colour 3\nend\n", "inst.txt:2:", "unknown setting 'colour'"},
      {"instrument 1 a\n  volume 65\nend\n", "inst.txt:2:", "0..64"},
      {"instrument 1 a\n  partial 1\nend\n", "inst.txt:2:", "partial takes"},
      {"instrument 1 a\n  loop 10\n  noise 1 0.1 100 200\nend\n",
       "inst.txt:1:", "only use partials"},
      {"instrument 1 a\n  length 100\n", "inst.txt:2:", "no 'end'"},
      {"instrument 1 a\n  length 100\n  partial 1 1\nend\ninstrument 1 b\n",
       "inst.txt:5:", "defined twice"},
      {"instrument 1 a\n  length 100\nend\n", "inst.txt:1:", "makes no sound"},
  };
  for (const Case& c : cases) {
    std::string msg = RecipeError(c.body);
    EXPECT_NE(msg.find(c.where), std::string::npos) << c.body << " -> " << msg;
    EXPECT_NE(msg.find(c.words), std::string::npos) << c.body << " -> " << msg;
  }
}

}  // namespace
