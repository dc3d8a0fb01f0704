// Intra-only encoding on several threads: frame n goes to encoder n mod N, and each
// encoder takes its frames in order, so every packet is the one a single encoder makes.
#include "capture_intra_pool.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace capture {

IntraPool::~IntraPool() { Stop(); }

void IntraPool::Start(std::vector<AVCodecContext*> encoders, std::vector<AVFrame*> frames) {
  Stop();
  encoders_ = std::move(encoders);
  slots_.assign(frames.size(), Slot{});
  for (size_t i = 0; i < frames.size(); ++i) {
    slots_[i].frame = frames[i];
    slots_[i].packet = av_packet_alloc();
  }
  submitted_ = written_ = 0;
  stopping_ = false;
  for (size_t w = 0; w < encoders_.size(); ++w) threads_.emplace_back([this, w] { Work(w); });
}

void IntraPool::Submit() {
  {
    std::lock_guard lock(mutex_);
    slots_[submitted_ % slots_.size()].state = State::Queued;
    ++submitted_;
  }
  queued_.notify_all();
}

void IntraPool::Work(size_t worker) {
  AVCodecContext* ctx = encoders_[worker];
  for (uint64_t n = worker;; n += encoders_.size()) {
    Slot* s;
    {
      std::unique_lock lock(mutex_);
      queued_.wait(lock, [&] { return stopping_ || submitted_ > n; });
      if (stopping_ && submitted_ <= n) return;
      s = &slots_[n % slots_.size()];
    }
    std::string error;
    int rc = avcodec_send_frame(ctx, s->frame);
    if (rc >= 0) rc = avcodec_receive_packet(ctx, s->packet);
    if (rc < 0) {
      char text[AV_ERROR_MAX_STRING_SIZE] = {};
      av_strerror(rc, text, sizeof text);
      error = std::string("encoding failed: ") + text;
    }
    {
      std::lock_guard lock(mutex_);
      s->error = error;
      s->state = error.empty() ? State::Done : State::Failed;
    }
    done_.notify_all();
  }
}

void IntraPool::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  queued_.notify_all();
  for (auto& t : threads_) t.join();
  threads_.clear();
  for (AVCodecContext*& c : encoders_) avcodec_free_context(&c);
  encoders_.clear();
  for (Slot& s : slots_) {
    av_frame_free(&s.frame);
    av_packet_free(&s.packet);
  }
  slots_.clear();
}

}  // namespace capture
