// snowstar-star: turns the star mesh's text form into the binary star object.
#include <filesystem>
#include <fstream>
#include <iostream>

#include "tools/star/star_object.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: snowstar-star STAR.txt STAR.bin\n"
                 "Checks the star mesh STAR.txt and writes the binary star object.\n";
    return 2;
  }
  embed::Diagnostics diag;
  std::string text;
  star::StarObject obj;
  if (!embed::ReadTextFile(argv[1], text, diag) || !star::ParseStar(text, argv[1], obj, diag)) {
    std::cerr << diag.Text() << "snowstar-star: nothing written\n";
    return 1;
  }
  const std::vector<uint8_t> bytes = star::SerializeStar(obj);
  const std::string out_path = argv[2];
  const std::string temp = out_path + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
      std::cerr << temp << ": cannot write the file\n";
      std::filesystem::remove(temp);
      return 1;
    }
  }
  std::error_code ec;
  std::filesystem::rename(temp, out_path, ec);
  if (ec) {
    std::cerr << out_path << ": cannot replace the file: " << ec.message() << "\n";
    std::filesystem::remove(temp);
    return 1;
  }
  return 0;
}
