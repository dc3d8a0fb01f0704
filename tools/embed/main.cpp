// snowstar-embed: checks the show's data sources and writes the C++ file that embeds them.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "tools/embed/sources.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: snowstar-embed ASSETS_DIR OUTPUT.cpp\n"
                 "Checks the show's data sources in ASSETS_DIR and writes OUTPUT.cpp, which\n"
                 "defines the symbols of intro/show_data.h.\n";
    return 2;
  }
  const std::string assets = argv[1];
  const std::filesystem::path output = argv[2];
  embed::Diagnostics diag;
  embed::ShowData data;
  if (!embed::LoadShowData(assets, data, diag)) {
    std::cerr << diag.Text();
    std::cerr << "snowstar-embed: the show's data has " << diag.messages.size()
              << (diag.messages.size() == 1 ? " error" : " errors") << "; nothing written\n";
    return 1;
  }
  // Written beside the target and renamed over it, so a failed run leaves no half file.
  const std::filesystem::path temp = output.string() + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << embed::GenerateSource(data);
    out.close();
    if (!out) {
      std::cerr << temp.string() << ": cannot write the file\n";
      std::filesystem::remove(temp);
      return 1;
    }
  }
  std::error_code ec;
  std::filesystem::rename(temp, output, ec);
  if (ec) {
    std::cerr << output.string() << ": cannot replace the file: " << ec.message() << "\n";
    std::filesystem::remove(temp);
    return 1;
  }
  return 0;
}
