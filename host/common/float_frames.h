// Interleaved float frames in a vector that leaves new room unset: the resampler and the
// levels append by growing the vector and then writing every new sample, so the zeros a
// plain vector would write first are wasted work.
#pragma once
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace host {

template <class T>
struct UnsetAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UnsetAllocator<U>;
  };
  UnsetAllocator() = default;
  template <class U>
  UnsetAllocator(const UnsetAllocator<U>&) noexcept {}
  // Growing without a value leaves the element unset; with one, it is set as usual.
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

using FloatFrames = std::vector<float, UnsetAllocator<float>>;

}  // namespace host
