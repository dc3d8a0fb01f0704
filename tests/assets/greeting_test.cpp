// The greeting text's layout rules, and the delivered text run through the scroller's reading.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "intro/show_data.h"
#include "tools/embed/sources.h"

namespace {

struct Outcome {
  bool ok;
  std::string messages;
  embed::GreetingRecords records;
};

Outcome Parse(const std::string& text) {
  Outcome o{};
  embed::Diagnostics diag;
  o.ok = embed::ParseGreeting(text, "g.txt", o.records, diag);
  o.messages = diag.Text();
  return o;
}

}  // namespace

TEST(Greeting, GoodTextBecomesRecords) {
  Outcome o = Parse("// a note\nhello, world!&\n&\n%#\nsecond page&\n%#\n$\n");
  ASSERT_TRUE(o.ok) << o.messages;
  const uint8_t first[] = {14,  'h', 'e', 'l', 'l', 'o', ',', ' ',
                           'w', 'o', 'r', 'l', 'd', '!', '&', 0};
  EXPECT_EQ(std::memcmp(o.records[0].data(), first, sizeof first), 0);
  EXPECT_EQ(o.records[1][0], 1);
  EXPECT_EQ(o.records[1][1], '&');
  EXPECT_EQ(o.records[2][0], 2);
  EXPECT_EQ(o.records[2][1], '%');
  EXPECT_EQ(o.records[2][2], '#');
  EXPECT_EQ(o.records[5][1], '$');
  for (size_t r = 6; r < 62; ++r) {
    for (uint8_t b : o.records[r]) ASSERT_EQ(b, 0) << "record " << r;
  }
}

TEST(Greeting, FortyCharactersFitFortyOneDoNot) {
  const std::string forty(40, 'a');
  EXPECT_TRUE(Parse(forty + "&\n%#\n$\n").ok);
  Outcome o = Parse(forty + "a&\n%#\n$\n");
  EXPECT_FALSE(o.ok);
  EXPECT_NE(o.messages.find("g.txt:1: 41 characters before '&'; at most 40"), std::string::npos)
      << o.messages;
}

TEST(Greeting, RefusesTextTheScrollerWouldMisread) {
  const std::string six = "a&\nb&\nc&\nd&\ne&\nf&\n";
  std::string sixty_three;
  for (int i = 0; i < 62; ++i) sixty_three += "&\n";
  struct Case {
    const char* name;
    std::string text;
    const char* message;
  } cases[] = {
      {"no ampersand", "merry christmas\n%#\n$\n", "g.txt:1: text line does not end with '&'"},
      {"text after ampersand", "merry&christmas\n%#\n$\n",
       "g.txt:1: characters after '&' are never shown"},
      {"capital letter", "Merry&\n%#\n$\n", "g.txt:1: capital 'M' in column 1 is drawn as a blank"},
      {"character outside the font", "it's&\n%#\n$\n",
       "g.txt:1: character ''' in column 3 is not in the font"},
      {"tab", "a\tb&\n%#\n$\n", "g.txt:1: character byte 0x09 in column 2"},
      {"pause apart from its wipe", "a&\n%\n#\n$\n",
       "g.txt:2: a pause is a record of its own, exactly \"%#\""},
      {"pause inside a text line", "a %#&\n%#\n$\n", "g.txt:1: a pause is a record of its own"},
      {"wipe without pause", "a&\n#\n$\n", "g.txt:2: a wipe '#' is read only right after a pause"},
      {"end mark inside a line", "a$&\n%#\n$\n",
       "g.txt:1: the end mark '$' must be a record of its own"},
      {"six lines on a page", six + "%#\n$\n", "g.txt:6: a sixth text line on this page"},
      {"last page without pause", "a&\n$\n",
       "g.txt:2: the last page has no \"%#\" record before the end mark"},
      {"no end mark", "a&\n%#\n", "g.txt: no end mark"},
      {"lines after the end mark", "a&\n%#\n$\nb&\n",
       "g.txt:4: this follows the end mark '$' of line 3"},
      {"empty record", "a&\n\n%#\n$\n", "g.txt:2: empty record"},
      {"more than 62 records", sixty_three + "%#\n$\n", "g.txt:63: more than 62 records"},
  };
  for (const Case& c : cases) {
    Outcome o = Parse(c.text);
    EXPECT_FALSE(o.ok) << c.name;
    EXPECT_NE(o.messages.find(c.message), std::string::npos) << c.name << ":\n" << o.messages;
  }
}

// Reads the embedded text as the scroller reads it: character k of line l is byte
// 42 * (l - 1) + k of the block, so a line without its '&' would run into the next record.
TEST(Greeting, DeliveredTextReachesItsEndMarkPageByPage) {
  const uint8_t* text = &GreetingText[0][0];
  int line = 1, ch = 1, page_lines = 0, pages = 0, chars = 0;
  for (int steps = 0; steps < 62 * 42; ++steps) {
    ASSERT_LE(line, 62);
    const uint8_t c = text[42 * (line - 1) + ch];
    ASSERT_NE(ch, 42) << "line " << line << " runs into the next record";
    if (c == '$') {
      EXPECT_EQ(page_lines, 0) << "the last page was not paused and wiped";
      EXPECT_GE(pages, 1);
      return;
    }
    if (c == '&') {
      ASSERT_LE(chars, 40) << "line " << line;
      ++page_lines;
      ASSERT_LE(page_lines, 5) << "line " << line;
      ++line;
      ch = 1;
      chars = 0;
    } else if (c == '%') {
      ASSERT_EQ(chars, 0) << "a pause inside text, line " << line;
      ++ch;
      ASSERT_EQ(text[42 * (line - 1) + ch], '#') << "the pause must be followed by the wipe";
      ++pages;
      page_lines = 0;
      ++line;
      ch = 1;
    } else {
      ASSERT_TRUE(c == ' ' || (c != 0 && std::strchr(embed::kFontOrder, c) != nullptr))
          << "line " << line << " character " << ch << " is " << int(c);
      ++ch;
      ++chars;
    }
  }
  FAIL() << "no end mark";
}
