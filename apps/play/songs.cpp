// snowstar-play: collecting the songs from the command line and the playlist.
#include "apps/play/songs.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

namespace play {

namespace {

// One line of at most kMaxPlaylistLineBytes into line; false at the end of the input.
bool ReadLine(std::FILE* in, std::string& line, bool& too_long) {
  line.clear();
  too_long = false;
  int c = 0;
  while ((c = std::getc(in)) != EOF && c != '\n') {
    if (line.size() >= kMaxPlaylistLineBytes) {
      too_long = true;
      return true;
    }
    line.push_back(char(c));
  }
  return c != EOF || !line.empty();
}

bool ReadPlaylist(const std::string& list, std::vector<std::string>& files, std::string& error) {
  const bool from_stdin = list == "-";
  std::FILE* in = from_stdin ? stdin : std::fopen(list.c_str(), "rb");
  const std::string shown = from_stdin ? "standard input" : "'" + list + "'";
  if (in == nullptr) {
    error = "cannot read the playlist " + shown + ": " + std::strerror(errno);
    return false;
  }
  // Names in a list file are taken from its folder; from a pipe or standard input, which
  // have none, from the current one.
  struct stat st {};
  std::string folder;
  if (!from_stdin && fstat(fileno(in), &st) == 0 && S_ISREG(st.st_mode)) {
    const size_t slash = list.rfind('/');
    folder = slash == std::string::npos ? "" : list.substr(0, slash + 1);
  }
  std::string line;
  bool too_long = false;
  size_t count = 0, number = 0;
  bool ok = true;
  while (ok && ReadLine(in, line, too_long)) {
    number++;
    if (too_long) {
      error = "line " + std::to_string(number) + " of the playlist " + shown + " is longer than " +
              std::to_string(kMaxPlaylistLineBytes) + " bytes";
      ok = false;
      break;
    }
    if (line.find('\0') != std::string::npos) {  // no name holds one: not a list of names
      error = "line " + std::to_string(number) + " of the playlist " + shown +
              " holds a zero byte; a playlist is text, one path a line";
      ok = false;
      break;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    line = line.substr(first);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
    if (++count > kMaxPlaylistEntries) {
      error = "the playlist " + shown + " names more than " + std::to_string(kMaxPlaylistEntries) +
              " files";
      ok = false;
      break;
    }
    files.push_back(line[0] == '/' ? line : folder + line);
  }
  if (ok && std::ferror(in)) {
    error = "cannot read the playlist " + shown + ": " + std::strerror(errno);
    ok = false;
  }
  if (!from_stdin) std::fclose(in);
  return ok;
}

}  // namespace

bool CollectSongs(const Options& o, std::vector<Song>& songs, std::vector<Skipped>& skipped,
                  std::string& error) {
  std::vector<std::string> files = o.files;
  if (!o.playlist.empty() && !ReadPlaylist(o.playlist, files, error)) return false;
  if (files.empty()) {
    error = "the playlist '" + o.playlist + "' names no file";
    return false;
  }
  if (o.shuffle) {
    std::mt19937_64 random(o.seed ? *o.seed : std::random_device{}());
    std::shuffle(files.begin(), files.end(), random);
  }
  songs.clear();
  for (const std::string& f : files) {
    Song s;
    std::string why;
    if (!PrepareInput(f, s.input, why) || !SniffModule(s.input, s.sniff, why)) {
      struct stat st {};
      const bool directory = stat(f.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
      skipped.push_back({f, ReasonOf(why, f), why, directory || s.sniff.unknown});
      continue;
    }
    if (songs.size() >= kHeldInputs) ReleaseInput(s.input);
    songs.push_back(std::move(s));
  }
  return true;
}

}  // namespace play
