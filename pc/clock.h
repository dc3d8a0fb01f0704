// The one clock: emulated time in units of the timer's 1193182 Hz input clock.
#pragma once
#include <cstdint>

namespace pc {

constexpr uint32_t kClockHz = 1193182;

namespace clock_detail {
extern uint64_t g_now;  // read on every port access of the card: kept inline
}
// Current emulated time. Time moves only when the program waits (or a host drives it).
inline uint64_t Now() { return clock_detail::g_now; }

// Moves time forward to time_clocks, running everything that falls due on the way in
// time order: timer interrupts at their own instants, retrace starts (frame
// presentation), and every time listener (the sound card renders its output up to each
// instant). Does nothing if time_clocks <= Now().
void AdvanceTo(uint64_t time_clocks);
inline void AdvanceBy(uint64_t clocks) { AdvanceTo(Now() + clocks); }

// Something that happens at a known future instant (a timer interrupt, a retrace).
struct TimedSource {
  void* ctx = nullptr;
  // Earliest instant > after at which fire() must run; UINT64_MAX for never.
  uint64_t (*next_due)(void* ctx, uint64_t after) = nullptr;
  // Called with Now() == at.
  void (*fire)(void* ctx, uint64_t at) = nullptr;
};
void AddTimedSource(const TimedSource* src);
void RemoveTimedSource(const TimedSource* src);

// Told about every step of time before the step's events run, e.g. to render audio
// up to the new instant. from < to. settle (optional) runs when AdvanceTo has moved time
// and returns: what the listener put off (the card's mix of a block) is due then.
struct TimeListener {
  void* ctx = nullptr;
  void (*advance)(void* ctx, uint64_t from, uint64_t to) = nullptr;
  void (*settle)(void* ctx) = nullptr;
};
void AddTimeListener(const TimeListener* l);
void RemoveTimeListener(const TimeListener* l);

}  // namespace pc
