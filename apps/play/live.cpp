// snowstar-play: live playback through the audio device: the playback loop.
#include "apps/play/live.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "playback/clock_text.h"
#include "apps/play/terminal.h"
#include "apps/play/views.h"
#include "host/sdl/audio_out.h"
#include "pc/clock.h"
#include "pc/gf1.h"
#include "player/control.h"

namespace play {

namespace {

constexpr double kMeasureBudgetSeconds = 0.3;  // wall clock spent finding the length
constexpr uint64_t kSeekUnits = 10 * pc::kClockHz;
constexpr uint64_t kLeadUnits = pc::kClockHz / 25;   // 40 ms ahead of what is heard
constexpr uint64_t kStepUnits = pc::kClockHz / 100;  // emulate 10 ms at a time

enum class SongEnd { Finished, Next, Previous, Quit, Skipped };

// The length to show: the limited run measured within a small budget of wall clock,
// else one playing times the loops, else unknown (0, also for a song played for ever).
uint64_t ShownLength(const Song& song, const RunLimits& limits) {
  if (limits.loops == 0 && limits.max_time == 0) return 0;
  std::string error;
  Measure m;
  if (MeasureSong(song, limits, kMeasureBudgetSeconds, m, nullptr, error) && m.complete) {
    return m.length;
  }
  RunLimits once = limits;
  once.loops = 1;
  if (MeasureSong(song, once, kMeasureBudgetSeconds, m, nullptr, error) && m.complete && m.ended &&
      FirstPlayingEnd() != 0) {
    const uint64_t loops = limits.loops == 0 ? 1 : limits.loops;
    return std::min(m.length * loops, limits.max_time);
  }
  return 0;
}

class Live {
 public:
  Live(host::AudioOut& audio, const LiveSettings& settings)
      : audio_(audio), settings_(settings), levels_(settings.levels) {}

  SongEnd Play(const LiveSong& s, size_t index, size_t count, bool last, std::string& error);

 private:
  // What a key asks of the song being played.
  enum class Action { Continue, End, Fail };

  bool Load(const LiveSong& s, std::string& error);
  bool Seek(const LiveSong& s, uint64_t target, std::string& error);
  bool ChangeTune(const LiveSong& s, int step, std::string& error);
  Action Handle(const KeyPress& k, const LiveSong& s, SongEnd& end, std::string& error);
  void Sink(const int32_t* left, const int32_t* right, size_t frames, double rate_hz);
  void Out(double rate_hz);
  void Detach();
  void Draw();
  uint64_t Heard() const {
    const uint64_t queued = uint64_t(audio_.QueuedSeconds() * double(pc::kClockHz));
    const uint64_t run = RunElapsed();
    return std::min(run > queued ? run - queued : 0, RunEndTime());
  }

  host::AudioOut& audio_;
  const LiveSettings& settings_;
  Levels levels_;
  uint32_t muted_ = 0;
  bool paused_ = false;
  int pending_order_ = -1;     // where Up or Down sent the song, until its next tick plays
  uint32_t pending_ticks_ = 0;  // the song's tick count then
  View view_ = View::Status;
  Status status_;
  RunLimits limits_;  // of the song being played, its start moved by the tune keys
  uint64_t card_frames_ = 0;
  double rate_hz_ = 0;
  host::FloatFrames mixed_;
  std::vector<int16_t> samples_;
  const Song* tunes_song_ = nullptr;  // the song whose tunes are known
  std::vector<Tune> tunes_;
};

void Live::Sink(const int32_t* left, const int32_t* right, size_t frames, double rate_hz) {
  if (RunSkipping()) return;
  const uint64_t allowed = FramesAllowed(rate_hz);
  if (card_frames_ >= allowed) return;
  if (card_frames_ + frames > allowed) frames = size_t(allowed - card_frames_);
  card_frames_ += frames;
  mixed_.clear();
  if (rate_hz_ != 0 && rate_hz != rate_hz_) {
    levels_.Flush(mixed_);  // what the limiter holds belongs to the old rate
    Out(rate_hz_);
  }
  rate_hz_ = rate_hz;
  levels_.Put(left, right, frames, rate_hz, mixed_);
  Out(rate_hz);
}

void Live::Out(double rate_hz) {
  samples_.resize(mixed_.size());
  ToInt16(mixed_.data(), mixed_.size(), samples_.data());
  audio_.Put(samples_.data(), samples_.size() / 2, rate_hz);
  mixed_.clear();
}

void Live::Detach() {
  EndRun();
  pc::PowerOff();
}

// The song on a new machine that feeds this player's sink, until Detach powers it off.
bool Live::Load(const LiveSong& s, std::string& error) {
  card_frames_ = 0;
  pending_order_ = -1;
  PrepareRun();
  pc::Host host;
  host.card.wide_audio = [this](const int32_t* l, const int32_t* r, size_t n, double rate) {
    Sink(l, r, n, rate);
  };
  host.card.unheard_voices = muted_;
  if (!LoadOnMachine(s.song->input, s.song->sniff, host, error)) return false;
  BeginRun(limits_);
  return true;
}

// The player is deterministic: back means the same run again from the start, without
// sound up to the target; forward runs on without sound.
bool Live::Seek(const LiveSong& s, uint64_t target, std::string& error) {
  if (target < RunElapsed()) {
    EndRun();
    pc::PowerOff();
    if (!Load(s, error)) return false;
  }
  SkipTo(target, muted_);
  audio_.Clear();
  return true;
}

// To the next (step 1) or previous (-1) of the song's tunes, from its start.
bool Live::ChangeTune(const LiveSong& s, int step, std::string& error) {
  const uint8_t current = limits_.start_order;
  Detach();  // finding the tunes runs the song on machines of its own
  if (tunes_song_ != s.song) {
    tunes_.clear();
    if (!FindTunes(*s.song, tunes_, error)) return false;
    tunes_song_ = s.song;
  }
  int at = 0;
  for (size_t k = 0; k < tunes_.size(); k++) {
    if (tunes_[k].start_order == current) at = int(k);
  }
  at = std::clamp(at + step, 0, int(tunes_.size()) - 1);
  limits_.start_order = tunes_[size_t(at)].start_order;
  status_.total = ShownLength(*s.song, limits_);
  if (!Load(s, error)) return false;
  audio_.Clear();
  return true;
}

Live::Action Live::Handle(const KeyPress& k, const LiveSong& s, SongEnd& end, std::string& error) {
  switch (k.key) {
    case Key::Quit: end = SongEnd::Quit; return Action::End;
    case Key::NextFile: end = SongEnd::Next; return Action::End;
    case Key::PreviousFile: end = SongEnd::Previous; return Action::End;
    case Key::Pause:
      paused_ = !paused_;
      audio_.Pause(paused_);
      break;
    case Key::Forward:
    case Key::Back: {
      const uint64_t heard = Heard();
      const uint64_t target = k.key == Key::Forward ? heard + kSeekUnits
                                                    : (heard > kSeekUnits ? heard - kSeekUnits : 0);
      if (!Seek(s, target, error)) return Action::Fail;
      break;
    }
    case Key::NextTune:
    case Key::PreviousTune:
      if (!ChangeTune(s, k.key == Key::NextTune ? 1 : -1, error)) return Action::Fail;
      break;
    case Key::NextOrder:
    case Key::PreviousOrder: {
      const PlayerPosition at = PlayerGetPosition();
      const int length = at.SongLength;
      // Keys that come before the song's next tick move on from where the one before
      // sent it (a burst of them moves as many orders).
      if (at.Ticks != pending_ticks_) pending_order_ = -1;
      int order = pending_order_ >= 0 ? pending_order_ : at.Order;
      const int step = k.key == Key::NextOrder ? 1 : -1;
      do {
        order += step;  // past markers, to the next position that plays a pattern
      } while (order >= 0 && order < length && PlayerPatternRows(uint8_t(order)) == 0);
      if (order >= 0 && order < length) {
        JumpToOrder(uint8_t(order));
        pending_order_ = order;
        pending_ticks_ = at.Ticks;
      }
      break;
    }
    case Key::Mute:
      muted_ ^= 1u << k.channel;
      pc::Gf1SetUnheardVoices(muted_);
      break;
    case Key::GainUp: levels_.AdjustGain(1); break;
    case Key::GainDown: levels_.AdjustGain(-1); break;
    case Key::View: view_ = View((int(view_) + 1) % kViewCount); break;
    case Key::Instruments: ShowAbove(InstrumentLines()); break;
    case Key::Help: ShowAbove(KeyLines()); break;
    case Key::None: break;
  }
  return Action::Continue;
}

void Live::Draw() {
  status_.paused = paused_;
  status_.heard = Heard();
  status_.gain_db = levels_.settings().gain_db;
  status_.muted = muted_;
  ShowView(view_, status_);
}

SongEnd Live::Play(const LiveSong& s, size_t index, size_t count, bool last, std::string& error) {
  limits_ = s.limits;
  muted_ = settings_.muted;  // mutes are the file's; gain and width carry over
  status_ = Status{};
  status_.total = ShownLength(*s.song, limits_);
  status_.for_ever = limits_.loops == 0 && limits_.max_time == 0;
  status_.file = index;
  status_.files = count;
  if (s.all_tunes && tunes_song_ != s.song) {
    tunes_.clear();
    if (!FindTunes(*s.song, tunes_, error)) return SongEnd::Skipped;
    tunes_song_ = s.song;
  }
  if (!Load(s, error)) {
    pc::PowerOff();
    return SongEnd::Skipped;
  }
  status_.title = SongTitle();
  std::vector<std::string> notes;
  for (const std::string& note :
       {TrimNote(s.song->input.name),
        ChannelNote(s.song->input.name, settings_.mute_named, settings_.solo_named)}) {
    if (!note.empty() && !settings_.quiet) notes.push_back(note);
  }
  if (!notes.empty()) ShowAbove(notes);
  if (settings_.seek != 0) SkipTo(settings_.seek, muted_);
  if (settings_.seek != 0 && RunOver()) {  // nothing to hear: a file that does not play
    const uint64_t end_at = RunEndTime();
    error = "ends at " + ClockText(end_at) + " (" + ClockText(end_at, ClockStyle::kSeconds) +
            " s), before --seek";
    Detach();
    return SongEnd::Skipped;
  }
  paused_ = false;
  SongEnd end = SongEnd::Finished;
  auto last_draw = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  bool done = false;
  while (!done) {
    if (QuitRequested()) {
      end = SongEnd::Quit;
      break;
    }
    bool redraw = false;
    if (SuspendRequested()) {
      audio_.Pause(true);  // no sound while stopped
      Suspend();
      audio_.Pause(paused_);
      redraw = true;
    }
    KeepTerminal();
    for (const KeyPress& k : ReadKeys()) {
      redraw = true;
      const Action a = Handle(k, s, end, error);
      if (a == Action::Fail) return SongEnd::Quit;
      if (a == Action::End) {
        done = true;
        break;
      }
    }
    if (done) break;
    const uint64_t heard = Heard();
    if (!paused_ && !RunOver() && RunElapsed() < heard + kLeadUnits) {
      RunTo(RunElapsed() + kStepUnits);
      continue;
    }
    if (RunOver() && audio_.QueuedSeconds() == 0) {
      // With --subsong all, the song's next tune follows.
      if (!s.all_tunes || tunes_.empty() || limits_.start_order == tunes_.back().start_order) {
        break;
      }
      if (!ChangeTune(s, 1, error)) return SongEnd::Quit;
      continue;
    }
    const auto wall = std::chrono::steady_clock::now();
    if (redraw || wall - last_draw >= std::chrono::milliseconds(100)) {
      Draw();
      last_draw = wall;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (paused_) audio_.Pause(false);
  paused_ = false;
  if (end == SongEnd::Quit || (last && end == SongEnd::Finished)) {
    view_ = View::Status;  // the status line is what stays on the terminal
    ClearView();
  }
  Draw();
  mixed_.clear();
  levels_.Flush(mixed_);
  if (end == SongEnd::Finished && rate_hz_ > 0) Out(rate_hz_);
  if (end != SongEnd::Finished) audio_.Clear();
  Detach();
  return end;
}

}  // namespace

bool PlayLive(const std::vector<LiveSong>& songs, const LiveSettings& settings, bool& skipped,
              std::string& error) {
  host::AudioOut audio;
  if (!audio.Open(/*dummy_fallback=*/false, settings.device, error)) {
    std::replace(error.begin(), error.end(), '\n', ' ');
    if (settings.device.empty()) error += "; render to a file instead with -o FILE.wav";
    return false;
  }
  SetUpTerminal(settings.quiet);
  Live live(audio, settings);
  size_t i = 0;
  bool ok = true;
  size_t played_this_round = 0;
  while (i < songs.size()) {
    error.clear();
    const bool last = i + 1 == songs.size() && !settings.repeat;
    const SongEnd end = live.Play(songs[i], i, songs.size(), last, error);
    if (end == SongEnd::Skipped) {
      ShowAbove({"snowstar-play: skipping '" + songs[i].song->input.name +
                 "': " + ReasonOf(error, songs[i].song->input.name)});
      skipped = true;
      error.clear();
    } else if (!error.empty()) {
      ok = false;
      break;
    } else {
      played_this_round++;
    }
    if (end == SongEnd::Quit) break;
    if (end == SongEnd::Previous) {
      i = i > 0 ? i - 1 : 0;
    } else {
      i++;
    }
    // --repeat: the list again, while a round plays anything at all.
    if (i == songs.size() && settings.repeat && played_this_round > 0) {
      i = 0;
      played_this_round = 0;
    }
  }
  // Let the device play out what is queued.
  while (ok && !QuitRequested() && audio.QueuedSeconds() > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  RestoreTerminal();
  audio.Close();
  return ok;
}

}  // namespace play
