// snowstar-play: the render's second half, fed with the card's wide mix: width and gain
// (as the mix comes, into the chunk handed on), then resampling, the limiter (after the
// resampler, so that its overshoot is held too), rounding and the samples' sink (a file,
// a CRC, a web page's sound), on a thread of its own while the PC runs on once the mix
// needs resampling, inline before that (or always, where there are no threads).
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "playback/levels.h"
#include "host/common/resampler.h"

namespace play {

// Where the rounded 16-bit stereo frames go, in order; false (with error) stops the render.
using SampleSink = std::function<bool(const int16_t* stereo, size_t frames, std::string& error)>;

// Whether the pipeline may hand its second half to a thread of its own.
enum class PipelineThread { kWhenResampling, kNever };

class OutputPipeline {
 public:
  // sink is called by the pipeline's thread (when it has one) until Finish. The frames
  // are the same with a thread or without.
  OutputPipeline(const LevelSettings& levels, uint32_t rate_hz, SampleSink sink,
                 PipelineThread thread = PipelineThread::kWhenResampling);
  ~OutputPipeline();
  OutputPipeline(const OutputPipeline&) = delete;
  OutputPipeline& operator=(const OutputPipeline&) = delete;

  // The card's mix at rate_hz (from the PC's thread). Waits while the thread is behind.
  void Put(const int32_t* left, const int32_t* right, size_t frames, double rate_hz);
  // A song has ended: what the limiter holds goes out.
  void EndSong();
  // Hands over the last frames and waits for the thread. False with the first failure.
  bool Finish(std::string& error);
  // Whether a step has failed (the render may stop early).
  bool failed() const { return failed_.load(); }
  // The gain from the next frames put on (a pipeline without a thread only).
  void AdjustGain(double delta_db);
  double gain_db() const { return levels_.settings().gain_db; }

 private:
  struct Chunk {
    host::FloatFrames mixed;  // interleaved, width and gain applied
    double rate_hz = 0;
    bool end_song = false;
    bool end = false;
  };
  static constexpr size_t kChunkFrames = 4096;
  static constexpr size_t kQueuedChunks = 6;
  static constexpr size_t kWakeChunks = 4;  // queued chunks that wake the thread

  void Hand(bool end_song, bool end);
  void Work();
  // Levels, resampling and the file for one chunk; true at the end.
  bool Process(Chunk& c);
  // Resamples frames of mixed from rate_hz (at the end: what the resampler holds),
  // limits and writes them.
  void Emit(const float* mixed, size_t frames, double rate_hz, bool end);
  void Fail(const std::string& error);

  Levels levels_;
  host::Resampler resampler_;
  SampleSink sink_;
  bool may_thread_;
  Chunk filling_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Chunk> queue_;
  std::vector<Chunk> spare_;
  std::atomic<bool> failed_{false};
  std::string error_;  // the first failure, under mutex_
  std::thread thread_;
  bool threaded_ = false;  // from the first chunk that needs resampling on
  bool finished_ = false;
  // The thread's own.
  uint32_t rate_hz_;
  host::FloatFrames resampled_, limited_;
  bool resampling_ = false;  // the resampler was last given another rate than the output's
  std::vector<int16_t> samples_;
};

}  // namespace play
