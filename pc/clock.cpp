// The one clock: emulated time, timed sources and time listeners, run in time order.
#include "pc/clock.h"

#include <algorithm>
#include <cstddef>

#include "pc/clock_control.h"
#include "pc/invariant.h"

namespace pc {

uint64_t clock_detail::g_now = 0;

namespace {

using clock_detail::g_now;

// Small fixed tables: the machine has a handful of sources (timer, retrace) and
// listeners (the card); no allocation on the way through AdvanceTo.
constexpr size_t kMaxSources = 16;
constexpr size_t kMaxListeners = 16;

const TimedSource* g_sources[kMaxSources];
size_t g_source_count = 0;
const TimeListener* g_listeners[kMaxListeners];
size_t g_listener_count = 0;

template <typename T, size_t N>
void AddTo(T* (&table)[N], size_t& count, T* item) {
  for (size_t i = 0; i < count; ++i)
    if (table[i] == item) return;
  PC_INVARIANT(count < N, "the clock's table of sources or listeners is full");
  table[count++] = item;
}

template <typename T, size_t N>
void RemoveFrom(T* (&table)[N], size_t& count, T* item) {
  for (size_t i = 0; i < count; ++i) {
    if (table[i] == item) {
      // Keep the registration order: it decides which of two events at one instant runs first.
      for (size_t j = i + 1; j < count; ++j) table[j - 1] = table[j];
      --count;
      return;
    }
  }
}

}  // namespace

void AdvanceTo(uint64_t time_clocks) {
  if (g_now >= time_clocks) return;
  while (g_now < time_clocks) {
    // The next instant anything falls due, capped at the target.
    uint64_t next = time_clocks;
    for (size_t i = 0; i < g_source_count; ++i) {
      const TimedSource* s = g_sources[i];
      uint64_t due = s->next_due(s->ctx, g_now);
      if (due < next) next = due;
    }
    const uint64_t from = g_now;
    for (size_t i = 0; i < g_listener_count; ++i) {
      const TimeListener* l = g_listeners[i];
      l->advance(l->ctx, from, next);
    }
    g_now = next;
    // Everything due at this instant runs, in registration order. Each source is asked
    // again here, so an earlier one's work (a reprogrammed timer) is taken into account.
    for (size_t i = 0; i < g_source_count; ++i) {
      const TimedSource* s = g_sources[i];
      if (s->next_due(s->ctx, next - 1) == next) s->fire(s->ctx, next);
      // A handler may have moved time on (a nested wait); what is past is not run again.
      if (g_now != next) break;
    }
  }
  for (size_t i = 0; i < g_listener_count; ++i) {
    const TimeListener* l = g_listeners[i];
    if (l->settle) l->settle(l->ctx);
  }
}

void AddTimedSource(const TimedSource* src) { AddTo(g_sources, g_source_count, src); }
void RemoveTimedSource(const TimedSource* src) { RemoveFrom(g_sources, g_source_count, src); }
void AddTimeListener(const TimeListener* l) { AddTo(g_listeners, g_listener_count, l); }
void RemoveTimeListener(const TimeListener* l) { RemoveFrom(g_listeners, g_listener_count, l); }

void ClockReset() {
  g_now = 0;
  g_source_count = 0;
  g_listener_count = 0;
}

}  // namespace pc
