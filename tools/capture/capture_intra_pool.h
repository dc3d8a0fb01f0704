// Encodes intra-only pictures (every frame a key frame) on several encoders at once, and
// hands the packets back in frame order.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace capture {

class IntraPool {
 public:
  IntraPool() = default;
  ~IntraPool();
  IntraPool(const IntraPool&) = delete;
  IntraPool& operator=(const IntraPool&) = delete;

  // Takes the opened encoders, alike in every setting (one worker each), and frames to
  // fill (as many as the pool keeps in flight, at least one per encoder).
  void Start(std::vector<AVCodecContext*> encoders, std::vector<AVFrame*> frames);
  // The frame to fill for the next picture; waits while all frames are in flight.
  // Packets finished meanwhile go to `write` in frame order (false from it stops).
  template <class Write>
  AVFrame* NextFrame(Write&& write, std::string& error);
  // Hands the filled frame (with its pts) to its encoder.
  void Submit();
  // Waits for every frame handed over and writes the remaining packets.
  template <class Write>
  bool Drain(Write&& write, std::string& error);
  void Stop();

  AVCodecContext* first() const { return encoders_.empty() ? nullptr : encoders_[0]; }

 private:
  enum class State { Free, Filling, Queued, Done, Failed };
  struct Slot {
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    State state = State::Free;
    std::string error;
  };
  void Work(size_t worker);
  // Writes done packets in order; waits for the next one when `wait_for` frames are ahead.
  template <class Write>
  bool Collect(Write&& write, uint64_t keep_in_flight, std::string& error);

  std::vector<AVCodecContext*> encoders_;
  std::vector<Slot> slots_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable queued_, done_;
  uint64_t submitted_ = 0, written_ = 0;
  bool stopping_ = false;
};

template <class Write>
bool IntraPool::Collect(Write&& write, uint64_t keep_in_flight, std::string& error) {
  std::unique_lock lock(mutex_);
  while (written_ < submitted_) {
    Slot& s = slots_[written_ % slots_.size()];
    if (s.state == State::Queued) {
      if (submitted_ - written_ <= keep_in_flight) return true;
      done_.wait(lock, [&] { return s.state != State::Queued; });
    }
    if (s.state == State::Failed) {
      error = s.error;
      return false;
    }
    lock.unlock();
    const bool ok = write(s.packet);
    lock.lock();
    s.state = State::Free;
    ++written_;
    if (!ok) return false;
  }
  return true;
}

template <class Write>
AVFrame* IntraPool::NextFrame(Write&& write, std::string& error) {
  if (!Collect(write, slots_.size() - 1, error)) return nullptr;
  Slot& s = slots_[submitted_ % slots_.size()];
  s.state = State::Filling;
  return s.frame;
}

template <class Write>
bool IntraPool::Drain(Write&& write, std::string& error) {
  return Collect(write, 0, error);
}

}  // namespace capture
