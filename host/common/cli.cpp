// Command lines: the table-driven parser and the strict number readers.
#include "host/common/cli.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace cli {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The number of digits at the start of text.
size_t Digits(std::string_view text) {
  size_t n = 0;
  while (n < text.size() && IsDigit(text[n])) n++;
  return n;
}

const Option* Find(const std::vector<Option>& table, const std::string& name) {
  for (const Option& o : table) {
    if (name == o.name || (o.alias != nullptr && name == o.alias)) return &o;
  }
  return nullptr;
}

}  // namespace

std::string Parse(const std::vector<Option>& table, const std::vector<std::string>& args,
                  const Operand& operand) {
  bool only_operands = false;
  for (size_t i = 0; i < args.size(); i++) {
    const std::string& arg = args[i];
    if (only_operands || arg.empty() || arg[0] != '-' || arg == "-") {
      if (!operand) return "unexpected argument '" + arg + "'";
      const std::string error = operand(arg);
      if (!error.empty()) return error;
      continue;
    }
    if (arg == "--") {
      only_operands = true;
      continue;
    }
    std::string name = arg;
    std::string value;
    bool has_value = false;
    const size_t equals = arg.find('=');
    if (arg.rfind("--", 0) == 0 && equals != std::string::npos) {
      name = arg.substr(0, equals);
      value = arg.substr(equals + 1);
      has_value = true;
    }
    const Option* option = Find(table, name);
    if (option == nullptr) return "unknown option '" + name + "'";
    if (!option->takes_value && has_value) return "option " + name + " takes no value";
    if (option->takes_value && !has_value) {
      if (i + 1 >= args.size()) return "option " + name + " needs a value";
      value = args[++i];
    }
    const std::string error = option->apply(value);
    if (!error.empty()) return error;
    if (option->stops) break;
  }
  return "";
}

std::vector<std::string> Args(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; i++) args.emplace_back(argv[i]);
  return args;
}

std::string UsageLine(std::string_view program, std::string_view message) {
  return std::string(program) + ": " + std::string(message) + " (see --help)";
}

bool ParseUnsigned(std::string_view text, uint64_t low, uint64_t high, uint64_t& value) {
  if (text.empty() || Digits(text) != text.size()) return false;
  uint64_t v = 0;
  for (const char c : text) {
    const uint64_t digit = uint64_t(c - '0');
    if (v > (UINT64_MAX - digit) / 10) return false;
    v = v * 10 + digit;
  }
  if (v < low || v > high) return false;
  value = v;
  return true;
}

bool ParseDecimal(std::string_view text, double low, double high, double& value) {
  size_t at = 0;
  if (at < text.size() && (text[at] == '-' || text[at] == '+')) at++;
  const size_t whole = Digits(text.substr(at));
  at += whole;
  size_t fraction = 0;
  if (at < text.size() && text[at] == '.') {
    at++;
    fraction = Digits(text.substr(at));
    at += fraction;
  }
  if (whole + fraction == 0) return false;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    at++;
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) at++;
    const size_t exponent = Digits(text.substr(at));
    if (exponent == 0) return false;
    at += exponent;
  }
  if (at != text.size()) return false;
  const std::string checked(text);  // the whole text is the number: strtod reads all of it
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(checked.c_str(), &end);
  if (errno != 0 || end != checked.c_str() + checked.size() || !std::isfinite(v) || v < low ||
      v > high) {
    return false;
  }
  value = v;
  return true;
}

}  // namespace cli
