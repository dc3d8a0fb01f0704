// The web page's module player: one song at a time on a fresh PC, rendered by the
// playback core exactly as snowstar-play renders it (its levels, resampler and limiter),
// handed to the page as 16-bit stereo frames at the page's output rate. The page drives
// it: it asks for the frames it needs, and the views of the moment it hears.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "playback/measure.h"
#include "playback/pipeline.h"

namespace web {

// What the views show at one moment, as whole numbers in a fixed layout (the page reads
// it as 32-bit integers: the header fields, then each array of 32 in turn).
struct ViewState {
  static constexpr int kVoices = 32;
  int32_t order = 0, row = 0, rows = 0, song_length = 0;
  int32_t speed = 0, tempo = 0, channels = 0, active_voices = 0;
  int32_t card_rate_centihz = 0;  // the card's output rate, hundredths of a hertz
  int32_t running_voices = 0;
  std::array<int32_t, kVoices> level{}, note{}, instrument{};  // per channel (level 0..64)
  std::array<int32_t, kVoices> voice_running{}, voice_hz{}, voice_volume{}, voice_pan{};
};
static_assert(sizeof(ViewState) == (10 + 7 * ViewState::kVoices) * sizeof(int32_t),
              "the page reads the views as consecutive integers");

class Player {
 public:
  static constexpr uint32_t kCrcRateHz = 44100;  // snowstar-play's default rate
  // How much emulated time a step runs: a render's (snowstar-play's) and a listener's.
  static constexpr uint64_t kRenderStepClocks = 1193182 / 20;
  static constexpr uint64_t kLiveStepClocks = 1193182 / 100;
  static constexpr uint64_t kSeekClocks = 10 * 1193182ull;  // Left and Right
  static constexpr double kMeasureBudgetSeconds = 1.0;

  // Loads the module at path (name: its name in messages) to play at rate_hz; with crc,
  // the run is snowstar-play --crc's and Line() says its sums once it is over. Returns
  // false with snowstar-play's one-line message when the file does not play.
  bool Load(const std::string& name, const std::string& path, uint32_t rate_hz, bool crc,
            std::string& error);
  Player() = default;
  ~Player() { Unload(); }
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;
  void Unload();
  bool loaded() const { return loaded_; }

  // Runs the song on in steps until `frames` output frames have been made since the load,
  // the song is over, or budget_ms of wall clock have passed. Returns false once the song
  // is over and all its frames are made.
  bool RunUntil(uint64_t frames, double budget_ms);
  bool over() const { return finished_; }

  // The frames made and not yet taken, interleaved left and right.
  const int16_t* data() const { return out_.data(); }
  size_t frames() const { return out_.size() / 2; }
  void Clear() { out_.clear(); }
  // Output frames made since the load (taken or not): the index of the next one.
  uint64_t made() const { return made_; }

  // The keys of the terminal player. Seeks run the song silently to the target (from its
  // start again when it lies behind); the frames after a seek begin at made().
  bool Seek(uint64_t target_clocks, std::string& error);
  bool SeekBy(int64_t delta_clocks, uint64_t heard_frame, std::string& error);
  void JumpOrder(int step);
  void ToggleMute(int channel);
  uint32_t muted() const { return muted_; }
  void AdjustGain(double delta_db);
  double gain_db() const { return gain_db_; }
  // Whether the song repeats for ever (a listener's loop); the length shown is then none.
  void SetLoop(bool loop);

  // The song's time (clock units from its start) at output frame `frame`, as the listener
  // hears it, and the views then (the nearest moment kept at or before it).
  uint64_t TimeAt(uint64_t frame) const;
  const ViewState& ViewAt(uint64_t frame) const;
  // The pattern rows around a row of an order position, one line each ("05|C-4 01 .. ..."),
  // the row itself marked with '>': `visible` rows (odd), at most `channels` channels.
  std::string PatternText(int order, int row, int visible, int channels) const;

  // Length in clock units of the run (0: unknown or for ever); title; format name.
  uint64_t length() const { return length_; }
  const std::string& title() const { return title_; }
  const std::string& format() const { return format_; }
  uint32_t rate_hz() const { return rate_hz_; }
  // After a crc run: "crc XXXXXXXX frames N", as snowstar-play --crc prints it.
  std::string Line() const;

 private:
  play::RunLimits Limits() const;
  bool Start(std::string& error);  // the machine, the run and a fresh pipeline
  void Renew();                    // a fresh pipeline
  void Stop();
  void Step(uint64_t clocks);
  void Keep();
  void Finish();
  void OnSamples(const int16_t* stereo, size_t frames);
  uint64_t run_clocks() const;  // the run's time so far, or its length once over

  play::Song song_;
  bool loaded_ = false, crc_ = false, loop_ = false, finished_ = false;
  bool discarding_ = false;  // a pipeline let go of: its last frames are not heard
  uint32_t rate_hz_ = 0;
  uint32_t muted_ = 0;
  double gain_db_ = play::kDefaultGainDb;
  uint64_t length_ = 0;
  std::string title_, format_;
  std::optional<play::OutputPipeline> pipeline_;
  uint64_t card_frames_ = 0;
  std::vector<int16_t> out_;
  uint64_t made_ = 0;
  uint32_t crc_value_ = 0;
  uint64_t crc_frames_ = 0;
  // Where the heard time comes from: the frame at which the run last began or jumped, and
  // the song's time there.
  uint64_t origin_frame_ = 0, origin_clocks_ = 0;
  uint64_t end_clocks_ = 0;
  // The views' moments since the run began or jumped, a ring: the run's time at each.
  static constexpr size_t kKept = 128;
  std::array<ViewState, kKept> views_{};
  std::array<uint64_t, kKept> view_clocks_{};
  size_t view_next_ = 0, view_count_ = 0;
  ViewState none_{};
};

}  // namespace web
