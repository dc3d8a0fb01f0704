// The shared command-line parser: both spellings of a value, its errors, and numbers read
// strictly (no sign where none belongs, no hexadecimal, nothing after the number).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/common/cli.h"

namespace {

using namespace std::string_literals;

TEST(Numbers, UnsignedIsDecimalDigitsAndNothingElse) {
  struct Case {
    std::string text;
    bool ok;
    uint64_t value;
  };
  const Case cases[] = {
      {"0", true, 0},        {"40", true, 40},   {"0040", true, 40}, {"100", true, 100},
      {"101", false, 0},  // above the range
      {"", false, 0},        {"0x10", false, 0}, {"0X10", false, 0}, {"12x", false, 0},
      {"1 2", false, 0},     {" 12", false, 0},  {"12 ", false, 0},  {"+12", false, 0},
      {"-0", false, 0},      {"1e2", false, 0},  {"12.0", false, 0}, {"12\0"s, false, 0},
      {"1\0002"s, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("'" + c.text + "' (" + std::to_string(c.text.size()) + " bytes)");
    uint64_t v = 777;
    EXPECT_EQ(cli::ParseUnsigned(c.text, 0, 100, v), c.ok);
    EXPECT_EQ(v, c.ok ? c.value : 777u) << "a refused number leaves the value as it was";
  }
  uint64_t v = 0;
  EXPECT_TRUE(cli::ParseUnsigned("18446744073709551615", 0, UINT64_MAX, v));
  EXPECT_EQ(v, UINT64_MAX);
  EXPECT_FALSE(cli::ParseUnsigned("18446744073709551616", 0, UINT64_MAX, v)) << "overflow";
  EXPECT_FALSE(cli::ParseUnsigned("99999999999999999999999", 0, UINT64_MAX, v)) << "overflow";
  EXPECT_FALSE(cli::ParseUnsigned("7", 8, 10, v)) << "below the range";
}

TEST(Numbers, DecimalIsSignDigitsPointExponentAndNothingElse) {
  struct Case {
    std::string text;
    bool ok;
    double value;
  };
  const Case cases[] = {
      {"0", true, 0},      {"-5", true, -5},      {"+5", true, 5},      {"6.25", true, 6.25},
      {".5", true, 0.5},   {"5.", true, 5},       {"1e-9", true, 1e-9}, {"2.5E1", true, 25},
      {"48", true, 48},    {"48.5", false, 0},  // above the range
      {"-96.5", false, 0}, {"", false, 0},        {".", false, 0},      {"-", false, 0},
      {"e5", false, 0},    {"1e", false, 0},      {"1e+", false, 0},    {"0x10", false, 0},
      {"0x1p4", false, 0}, {"inf", false, 0},     {"nan", false, 0},    {" 5", false, 0},
      {"5 ", false, 0},    {"5s", false, 0},      {"1,5", false, 0},    {"--5", false, 0},
      {"5\0"s, false, 0},  {"1\0002"s, false, 0}, {"1e-400", false, 0},  // below what a double
                                                                         // holds
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("'" + c.text + "' (" + std::to_string(c.text.size()) + " bytes)");
    double v = 777;
    EXPECT_EQ(cli::ParseDecimal(c.text, -96, 48, v), c.ok);
    EXPECT_DOUBLE_EQ(v, c.ok ? c.value : 777.0);
  }
}

// A small program: a switch, two options with values (one with a short name), file names.
struct Line {
  bool flag = false;
  std::string name;
  uint64_t count = 0;
  std::vector<std::string> files;
  bool help = false;

  std::string Parse(const std::vector<std::string>& args) {
    const std::vector<cli::Option> table = {
        {"--flag", nullptr, false,
         [this](const std::string&) {
           flag = true;
           return std::string();
         }},
        {"--name", "-n", true,
         [this](const std::string& v) {
           name = v;
           return std::string();
         }},
        {"--count", nullptr, true,
         [this](const std::string& v) {
           return cli::ParseUnsigned(v, 1, 9, count) ? std::string()
                                                     : "--count wants 1 to 9, not '" + v + "'";
         }},
        {"--help", "-h", false,
         [this](const std::string&) {
           help = true;
           return std::string();
         },
         true},
    };
    return cli::Parse(table, args, [this](const std::string& file) {
      files.push_back(file);
      return std::string();
    });
  }
};

TEST(Parser, AValueFollowsAsTheNextArgumentOrAfterAnEqualsSign) {
  struct Case {
    std::vector<std::string> args;
    std::string name;
    uint64_t count;
    std::vector<std::string> files;
  };
  const Case cases[] = {
      {{"--name", "x", "--count", "3"}, "x", 3, {}},
      {{"--name=x", "--count=3"}, "x", 3, {}},
      {{"-n", "x", "a", "--count=3", "b"}, "x", 3, {"a", "b"}},
      {{"--name", "-x"}, "-x", 0, {}},  // a value may start with a dash
      {{"--name", "--count"}, "--count", 0, {}},
      {{"--name="}, "", 0, {}},        // an empty value, said so
      {{"--name=a=b"}, "a=b", 0, {}},  // the first "=" divides
      {{"--", "--name", "-"}, "", 0, {"--name", "-"}},
      {{"-", "--count", "9"}, "", 9, {"-"}},
  };
  for (const Case& c : cases) {
    Line l;
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    EXPECT_EQ(l.Parse(c.args), "");
    EXPECT_EQ(l.name, c.name);
    EXPECT_EQ(l.count, c.count);
    EXPECT_EQ(l.files, c.files);
  }
}

TEST(Parser, ErrorsNameTheOptionInOneLine) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const Case cases[] = {
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"--bogus=1"}, "unknown option '--bogus'"},
      {{"-x"}, "unknown option '-x'"},
      {{"-n=x"}, "unknown option '-n=x'"},  // a short name takes its value apart
      {{"--name"}, "option --name needs a value"},
      {{"--count", "3", "-n"}, "option -n needs a value"},
      {{"--flag=yes"}, "option --flag takes no value"},
      {{"--flag="}, "option --flag takes no value"},
      {{"--count", "0x3"}, "--count wants 1 to 9, not '0x3'"},
      {{"--count=3x"}, "--count wants 1 to 9, not '3x'"},
      {{"--count=3\0"s}, "--count wants 1 to 9, not '3\0'"s},
      {{"--count", "10"}, "--count wants 1 to 9, not '10'"},
      {{"--count", "2", "--count", "x", "--bogus"}, "--count wants 1 to 9, not 'x'"},  // the first
  };
  for (const Case& c : cases) {
    Line l;
    SCOPED_TRACE(c.args[0]);
    EXPECT_EQ(l.Parse(c.args), c.error);
  }
}

TEST(Parser, AStoppingOptionEndsTheLineAndOperandsNeedAHandler) {
  Line l;
  EXPECT_EQ(l.Parse({"--flag", "--help", "--bogus", "--count", "x"}), "");
  EXPECT_TRUE(l.flag);
  EXPECT_TRUE(l.help);
  EXPECT_EQ(l.count, 0u) << "nothing after --help is read";
  Line late;
  EXPECT_EQ(late.Parse({"--bogus", "--help"}), "unknown option '--bogus'");

  const std::vector<cli::Option> none;
  EXPECT_EQ(cli::Parse(none, {"file"}), "unexpected argument 'file'");
  EXPECT_EQ(cli::Parse(none, {"--", "--file"}), "unexpected argument '--file'");
  EXPECT_EQ(cli::Parse(none, {""}), "unexpected argument ''");
  EXPECT_EQ(cli::Parse(none, {}), "");
}

TEST(Parser, TheUsageLineNamesTheProgramAndTheHelp) {
  EXPECT_EQ(cli::UsageLine("snowstar-play", "no module given"),
            "snowstar-play: no module given (see --help)");
}

}  // namespace
