// The web page's module player on the playback core.
#include "host/web/player.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "host/common/crc32.h"
#include "pc/clock.h"
#include "pc/gf1.h"
#include "pc/machine.h"
#include "playback/cell_text.h"
#include "player/control.h"

namespace web {

namespace {

constexpr double kNoEndCapSeconds = 3600;  // snowstar-play stops a song that never repeats here

}  // namespace

play::RunLimits Player::Limits() const {
  // snowstar-play's limits without options: one playing, at most an hour; a loop for ever.
  play::RunLimits l;
  l.loops = loop_ ? 0 : 1;
  l.max_time = loop_ ? 0 : uint64_t(std::llround(kNoEndCapSeconds * pc::kClockHz));
  return l;
}

bool Player::Load(const std::string& name, const std::string& path, uint32_t rate_hz, bool crc,
                  std::string& error) {
  Unload();
  song_ = play::Song{};
  song_.input.name = name;
  song_.input.path = path;
  if (!play::SniffModule(song_.input, song_.sniff, error)) return false;
  crc_ = crc;
  rate_hz_ = crc ? kCrcRateHz : rate_hz;
  crc_value_ = 0;
  crc_frames_ = 0;
  made_ = 0;
  out_.clear();
  view_count_ = view_next_ = 0;
  length_ = 0;
  if (!crc) {
    // The length as the terminal player finds it: one playing, measured within a budget.
    play::RunLimits once = Limits();
    once.loops = 1;
    once.max_time = uint64_t(std::llround(kNoEndCapSeconds * pc::kClockHz));
    play::Measure m;
    if (!play::MeasureSong(song_, once, kMeasureBudgetSeconds, m, nullptr, error)) return false;
    if (m.complete) length_ = m.length;
  }
  if (!Start(error)) return false;
  loaded_ = true;
  return true;
}

void Player::Renew() {
  // A fresh pipeline at snowstar-play's levels (the gain as the listener set it). What an
  // earlier one holds is not heard.
  discarding_ = true;
  pipeline_.reset();
  discarding_ = false;
  pipeline_.emplace(play::LevelSettings{gain_db_, 100, true}, rate_hz_,
                    [this](const int16_t* stereo, size_t frames, std::string&) {
                      OnSamples(stereo, frames);
                      return true;
                    });
}

bool Player::Start(std::string& error) {
  card_frames_ = 0;
  Renew();
  pc::Host host;
  host.card.wide_audio = [this](const int32_t* left, const int32_t* right, size_t frames,
                                double rate_hz) {
    frames = play::FramesToKeep(frames, rate_hz, card_frames_);
    if (frames > 0) pipeline_->Put(left, right, frames, rate_hz);
  };
  host.card.unheard_voices = muted_;
  play::PrepareRun();
  if (!play::LoadOnMachine(song_.input, song_.sniff, host, error)) {
    pc::PowerOff();
    pipeline_.reset();
    return false;
  }
  title_ = play::SongTitle();
  format_ = play::FormatName();
  play::BeginRun(Limits());
  finished_ = false;
  origin_frame_ = made_;
  origin_clocks_ = 0;
  view_count_ = 0;
  if (!crc_) Keep();
  return true;
}

void Player::Stop() {
  if (finished_ || !pipeline_) return;
  play::EndRun();
  pc::PowerOff();
  discarding_ = true;  // what the pipeline holds is the old moment's
  pipeline_.reset();
  discarding_ = false;
  finished_ = true;
}

void Player::Finish() {
  // As snowstar-play ends a render: the run, the machine, then the pipeline's tail.
  end_clocks_ = play::RunEndTime();
  play::EndRun();
  pc::PowerOff();
  std::string error;
  pipeline_->EndSong();
  pipeline_->Finish(error);
  pipeline_.reset();
  finished_ = true;
}

void Player::Unload() {
  Stop();
  loaded_ = false;
  finished_ = false;
  out_.clear();
}

void Player::OnSamples(const int16_t* stereo, size_t frames) {
  if (discarding_) return;
  made_ += frames;
  if (crc_) {
    crc_value_ = host::Crc32(crc_value_, stereo, frames * 2 * sizeof(int16_t));
    crc_frames_ += frames;
    return;
  }
  out_.insert(out_.end(), stereo, stereo + 2 * frames);
}

void Player::Step(uint64_t clocks) {
  const bool on = play::RunTo(play::RunElapsed() + clocks);
  if (!crc_) Keep();
  if (!on) Finish();
}

bool Player::RunUntil(uint64_t frames, double budget_ms) {
  if (!loaded_) return false;
  const auto t0 = std::chrono::steady_clock::now();
  const uint64_t step = crc_ ? kRenderStepClocks : kLiveStepClocks;
  while (!finished_ && made_ < frames) {
    Step(step);
    const std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - t0;
    if (budget_ms > 0 && spent.count() >= budget_ms) break;
  }
  return !finished_;
}

void Player::Keep() {
  ViewState& v = views_[view_next_];
  view_clocks_[view_next_] = play::RunElapsed();
  view_next_ = (view_next_ + 1) % kKept;
  view_count_ = std::min(view_count_ + 1, kKept);
  const PlayerPosition at = PlayerGetPosition();
  v.order = at.Order;
  v.row = at.Row;
  v.rows = at.Rows;
  v.song_length = at.SongLength;
  v.speed = at.Speed;
  v.tempo = at.Tempo;
  v.channels = std::min<int32_t>(PlayerChannelCount(), ViewState::kVoices);
  for (int c = 0; c < ViewState::kVoices; ++c) {
    const bool has = c < v.channels;
    const PlayerChannelView ch = has ? PlayerGetChannel(uint8_t(c)) : PlayerChannelView{};
    v.level[size_t(c)] = has ? ch.Level : 0;
    v.note[size_t(c)] = has ? ch.Note : 255;
    v.instrument[size_t(c)] = has ? ch.Instrument : 0;
  }
  v.active_voices = int32_t(pc::Gf1ActiveVoices());
  v.card_rate_centihz = int32_t(std::llround(pc::Gf1RateHz() * 100));
  v.running_voices = 0;
  for (uint32_t k = 0; k < pc::kGf1Voices && k < uint32_t(ViewState::kVoices); ++k) {
    const pc::Gf1VoiceState s = pc::Gf1Voice(k);
    v.voice_running[k] = s.running;
    v.voice_hz[k] = int32_t(std::min(double(s.fc) / 1024.0 * pc::Gf1RateHz(), 999999.0));
    v.voice_volume[k] = s.volume & 0xFFF;
    v.voice_pan[k] = s.pan;
    v.running_voices += s.running;
  }
}

const ViewState& Player::ViewAt(uint64_t frame) const {
  if (view_count_ == 0) return none_;
  // From the newest back: the first taken at or before the frame's time, else the oldest.
  const uint64_t t = TimeAt(frame);
  size_t k = (view_next_ + kKept - 1) % kKept;
  for (size_t n = 0; n + 1 < view_count_ && view_clocks_[k] > t; ++n) k = (k + kKept - 1) % kKept;
  return views_[k];
}

uint64_t Player::TimeAt(uint64_t frame) const {
  if (rate_hz_ == 0) return origin_clocks_;
  const uint64_t since = frame > origin_frame_ ? frame - origin_frame_ : 0;
  const uint64_t t = origin_clocks_ + uint64_t((unsigned __int128)since * pc::kClockHz / rate_hz_);
  return std::min(t, run_clocks());
}

uint64_t Player::run_clocks() const { return finished_ ? end_clocks_ : play::RunEndTime(); }

bool Player::Seek(uint64_t target_clocks, std::string& error) {
  if (!loaded_) return false;
  if (finished_ || target_clocks < play::RunElapsed()) {
    Stop();
    if (!Start(error)) {
      loaded_ = false;
      return false;
    }
  } else {
    Renew();
  }
  play::SkipTo(target_clocks, muted_);
  out_.clear();  // the old moment's frames are not heard
  origin_frame_ = made_;
  origin_clocks_ = play::RunElapsed();
  view_count_ = 0;
  if (play::RunOver()) {
    Finish();
  } else {
    Keep();
  }
  return true;
}

bool Player::SeekBy(int64_t delta_clocks, uint64_t heard_frame, std::string& error) {
  const int64_t heard = int64_t(TimeAt(heard_frame));
  return Seek(uint64_t(std::max<int64_t>(0, heard + delta_clocks)), error);
}

void Player::JumpOrder(int step) {
  if (!loaded_ || finished_) return;
  const PlayerPosition at = PlayerGetPosition();
  const int length = at.SongLength;
  int order = at.Order;
  do {
    order += step;  // past markers, to the next position that plays a pattern
  } while (order >= 0 && order < length && PlayerPatternRows(uint8_t(order)) == 0);
  if (order >= 0 && order < length) play::JumpToOrder(uint8_t(order));
}

void Player::ToggleMute(int channel) {
  if (channel < 0 || channel >= 32) return;
  muted_ ^= 1u << channel;
  if (loaded_ && !finished_) pc::Gf1SetUnheardVoices(muted_);
}

void Player::AdjustGain(double delta_db) {
  gain_db_ += delta_db;
  if (pipeline_) pipeline_->AdjustGain(delta_db);
}

void Player::SetLoop(bool loop) {
  loop_ = loop;
  if (loaded_ && !finished_) {
    const play::RunLimits l = Limits();
    play::SetRunLoops(l.loops, l.max_time);
  }
}

std::string Player::PatternText(int order, int row, int visible, int channels) const {
  std::string text;
  if (!loaded_ || finished_ || order < 0 || order > 255) return text;
  const int rows = PlayerPatternRows(uint8_t(order));
  const int shown = std::clamp<int>(channels, 0, PlayerChannelCount());
  visible |= 1;  // odd: the row itself in the middle
  for (int r = row - visible / 2; r <= row + visible / 2; ++r) {
    if (r >= 0 && r < rows) {
      char head[8];
      std::snprintf(head, sizeof head, "%c%02d", r == row ? '>' : ' ', r);
      text += head;
      for (int c = 0; c < shown; ++c) {
        Cell cell{kNoNote, kNoInstrument, kNoVolume, kNoEffect, 0};
        PlayerGetCell(uint8_t(order), uint16_t(r), uint8_t(c), cell);
        text += "|" + play::CellText(cell);
      }
    }
    text += '\n';
  }
  return text;
}

std::string Player::Line() const {
  char line[64];
  std::snprintf(line, sizeof line, "crc %08x frames %llu", crc_value_,
                static_cast<unsigned long long>(crc_frames_));
  return line;
}

}  // namespace web
