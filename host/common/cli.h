// Command lines: a program's options as one table, "--name value" and "--name=value" alike,
// strict numbers, and one style of error line.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

// One option: its long name ("--rate"), an optional short one ("-o"), whether it takes a
// value, and what it does. apply gets the value (empty for a switch) and returns "" or a
// one-line message saying what is wrong.
struct Option {
  const char* name;
  const char* alias = nullptr;
  bool takes_value = false;
  std::function<std::string(const std::string& value)> apply;
  bool stops = false;  // the rest of the line is not read (--help, --version)
};

// What a program does with an argument that is no option (a file name); returns "" or a
// message. Without one, such an argument is an error.
using Operand = std::function<std::string(const std::string& argument)>;

// Parses args (the program's name left out) against the table: an argument starting with
// "-" (but "-" itself) is an option, "--" ends the options. A value follows its option as
// the next argument, whatever it starts with, or after "=" in a long option. Returns "" or
// the first error's message.
std::string Parse(const std::vector<Option>& table, const std::vector<std::string>& args,
                  const Operand& operand = nullptr);

// argv[1..argc) as strings.
std::vector<std::string> Args(int argc, char** argv);

// The one line a usage error prints on stderr: "PROGRAM: MESSAGE (see --help)".
std::string UsageLine(std::string_view program, std::string_view message);

// A whole decimal number from low to high: digits only, no sign, no space, no base prefix,
// nothing after it (an embedded NUL is something after it).
bool ParseUnsigned(std::string_view text, uint64_t low, uint64_t high, uint64_t& value);

// A decimal number from low to high, as "-5", "0.25", ".5" or "1e-9": an optional sign,
// digits with an optional point, an optional exponent, and nothing else (no hexadecimal,
// no inf or nan, no space, no NUL).
bool ParseDecimal(std::string_view text, double low, double high, double& value);

}  // namespace cli
