// snowstar-play: the live player on the session bus as a media player, so that desktop
// media keys and remote controls reach it (the desktops' common media player interface).
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace play {

// What a remote control asks.
enum class MediaCommand { PlayPause, Play, Pause, Stop, Next, Previous, Seek, SetPosition, Quit };

struct MediaRequest {
  MediaCommand command;
  int64_t microseconds = 0;  // Seek: the offset; SetPosition: the position
  std::string track;         // SetPosition: the track it is meant for
};

// The song being played, as the bus shows it.
struct MediaTrack {
  std::string id;         // an object path naming the playing
  std::string title;      // the song's title, else the file's name
  std::string url;        // file:// URL of the file, empty for standard input
  int64_t length_us = 0;  // 0 unknown
  int number = 1;         // its place in the list, from 1
  bool has_next = false, has_previous = false;
};

enum class MediaState { kPlaying, kPaused, kStopped };

class MediaKeys {
 public:
  MediaKeys();
  ~MediaKeys();
  MediaKeys(const MediaKeys&) = delete;
  MediaKeys& operator=(const MediaKeys&) = delete;

  // Connects to the session bus (DBUS_SESSION_BUS_ADDRESS, else the user's bus socket
  // under XDG_RUNTIME_DIR; never a bus started for the purpose) and takes the player's
  // name. False with a one-line reason when there is no bus; quiet is set when the
  // address says "disabled:", the way to ask for none.
  bool Open(std::string& error, bool& quiet);
  bool is_open() const;

  // Answers what has arrived (without waiting) and returns the requests among it.
  std::vector<MediaRequest> Poll();
  void SetTrack(const MediaTrack& track);
  void SetState(MediaState state);
  // Where playback stands; jumped: a seek moved it (the bus is told).
  void SetPosition(int64_t microseconds, bool jumped);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// file:// URL of a path (made absolute, its bytes percent-encoded where URLs need it).
std::string FileUrl(const std::string& path);

}  // namespace play
