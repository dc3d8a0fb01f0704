// snowstar-play: levels, resampling and writing on the render's second thread.
#include "playback/pipeline.h"

#include "pc/invariant.h"

namespace play {

OutputPipeline::OutputPipeline(const LevelSettings& levels, uint32_t rate_hz, SampleSink sink,
                               PipelineThread thread)
    : levels_(levels),
      resampler_(rate_hz),
      sink_(std::move(sink)),
      may_thread_(thread == PipelineThread::kWhenResampling),
      rate_hz_(rate_hz) {
  filling_.mixed.reserve(2 * kChunkFrames);
}

OutputPipeline::~OutputPipeline() {
  std::string error;
  if (!finished_) Finish(error);
}

void OutputPipeline::Hand(bool end_song, bool end) {
  filling_.end_song = end_song;
  filling_.end = end;
  // The thread starts with the first chunk that needs resampling: the second half then
  // takes about as long as the PC's own work, and running beside it shortens the render.
  // At the output's rate the levels and the file are a small part of a render; run
  // inline they cost some 10 % less CPU time than chunks handed to a waking thread, for
  // about the same wall time. Every chunk before the thread starts has been written, so
  // the order stays.
  if (may_thread_ && !threaded_ && !filling_.mixed.empty() && filling_.rate_hz != double(rate_hz_)) {
    threaded_ = true;
    thread_ = std::thread([this] { Work(); });
  }
  if (!threaded_) {
    Process(filling_);
    filling_.mixed.clear();
    return;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return queue_.size() < kQueuedChunks; });
  queue_.push_back(std::move(filling_));
  // Waking the thread costs the PC's thread a system call (some microseconds): it is
  // woken once kWakeChunks wait, or for the last chunk of a song.
  const bool wake = queue_.size() >= kWakeChunks || end_song || end;
  filling_ = Chunk{};
  if (!spare_.empty()) {
    filling_ = std::move(spare_.back());
    spare_.pop_back();
    filling_.mixed.clear();
    filling_.end_song = filling_.end = false;
  }
  lock.unlock();
  if (wake) changed_.notify_all();
}

void OutputPipeline::Put(const int32_t* left, const int32_t* right, size_t frames, double rate_hz) {
  while (frames > 0) {
    if (!filling_.mixed.empty() && rate_hz != filling_.rate_hz) Hand(false, false);
    filling_.rate_hz = rate_hz;
    const size_t n = std::min(frames, kChunkFrames - filling_.mixed.size() / 2);
    levels_.Shape(left, right, n, filling_.mixed);  // const: safe beside the thread
    left += n;
    right += n;
    frames -= n;
    if (filling_.mixed.size() == 2 * kChunkFrames) Hand(false, false);
  }
}

void OutputPipeline::EndSong() { Hand(true, false); }

void OutputPipeline::AdjustGain(double delta_db) {
  PC_INVARIANT(!threaded_, "the gain changed beside the pipeline's thread");
  levels_.AdjustGain(delta_db);
}

bool OutputPipeline::Finish(std::string& error) {
  if (!finished_) {
    Hand(false, true);
    if (thread_.joinable()) thread_.join();
    finished_ = true;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (failed_) error = error_;
  return !failed_;
}

void OutputPipeline::Fail(const std::string& error) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!failed_) error_ = error;
  failed_ = true;
}

void OutputPipeline::Emit(const float* mixed, size_t frames, double rate_hz, bool end) {
  if (failed_) return;
  limited_.clear();
  std::string error;
  if (!end && rate_hz == double(rate_hz_) && !resampling_) {
    // The card's rate is the output's: the levels take the mix as it is.
    levels_.Limit(mixed, frames, double(rate_hz_), limited_);
  } else {
    resampled_.clear();
    const bool resampled = end ? resampler_.Flush(resampled_)
                               : resampler_.Put(mixed, frames, rate_hz, resampled_);
    if (!end) resampling_ = rate_hz != double(rate_hz_);  // at equal rates it passed through
    if (!resampled) {
      Fail(resampler_.error());
      return;
    }
    levels_.Limit(resampled_.data(), resampled_.size() / 2, double(rate_hz_), limited_);
  }
  if (end) levels_.Flush(limited_);
  samples_.resize(limited_.size());
  ToInt16(limited_.data(), limited_.size(), samples_.data());
  if (!samples_.empty() && !sink_(samples_.data(), samples_.size() / 2, error)) Fail(error);
}

// A song's end needs nothing of its own: the limiter and the resampler run on at the
// output's rate into the next song, and hand over what they hold at the end.
bool OutputPipeline::Process(Chunk& c) {
  const size_t frames = c.mixed.size() / 2;
  if (frames > 0) Emit(c.mixed.data(), frames, c.rate_hz, false);
  if (!c.end) return false;
  Emit(nullptr, 0, 0, true);
  return true;
}

void OutputPipeline::Work() {
  for (;;) {
    Chunk c;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return !queue_.empty(); });
      c = std::move(queue_.front());
      queue_.pop_front();
    }
    changed_.notify_all();
    if (Process(c)) return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (spare_.size() < kQueuedChunks) spare_.push_back(std::move(c));
  }
}

}  // namespace play
