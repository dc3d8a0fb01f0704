// snowstar-embed: checks the show's data sources and writes the C++ file that embeds them.
#include <iostream>
#include <string>

#include "tools/embed/sources.h"

// Runs the whole job in order: load and check all data, then generate the source and write it. Any
// data error stops it before the output is touched. The exit code is 2 for wrong usage, 1 for bad
// data or a failed write, and 0 for success.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: snowstar-embed ASSETS_DIR OUTPUT.cpp\n"
                 "Checks the show's data sources in ASSETS_DIR and writes OUTPUT.cpp, which\n"
                 "defines the symbols of intro/show_data.h.\n";
    return 2;
  }
  const std::string assets = argv[1];
  const std::string output = argv[2];
  embed::Diagnostics diag;
  embed::ShowData data;
  if (!embed::LoadShowData(assets, data, diag)) {
    std::cerr << diag.Text();
    std::cerr << "snowstar-embed: the show's data has " << diag.messages.size()
              << (diag.messages.size() == 1 ? " error" : " errors") << "; nothing written\n";
    return 1;
  }
  return embed::WriteFileAtomically(output, embed::GenerateSource(data)) ? 0 : 1;
}
