// The clock: sources fire at their own instants in order, listeners see every step first.
#include <gtest/gtest.h>

#include <string>

#include "pc/clock.h"
#include "pc/clock_control.h"

namespace {

std::string g_log;

// A source that fires every `period` units from 0, logging its name and the instant.
struct Periodic {
  char name;
  uint64_t period;
  pc::TimedSource src{this,
                      [](void* c, uint64_t after) {
                        auto* p = static_cast<Periodic*>(c);
                        return (after / p->period + 1) * p->period;
                      },
                      [](void* c, uint64_t at) {
                        auto* p = static_cast<Periodic*>(c);
                        EXPECT_EQ(pc::Now(), at);
                        g_log += p->name + std::to_string(at) + " ";
                      }};
};

struct Recorder {
  uint64_t covered_to = 0;
  bool contiguous = true;
  pc::TimeListener l{this, [](void* c, uint64_t from, uint64_t to) {
                       auto* r = static_cast<Recorder*>(c);
                       if (from != r->covered_to || to <= from) r->contiguous = false;
                       r->covered_to = to;
                       EXPECT_EQ(pc::Now(), from);  // told before time moves and events run
                       g_log += "L" + std::to_string(to) + " ";
                     }};
};

class ClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::ClockReset();
    g_log.clear();
  }
  void TearDown() override { pc::ClockReset(); }
};

TEST_F(ClockTest, EventsRunInTimeOrderAfterTheListenerReachesThem) {
  Periodic a{'a', 3}, b{'b', 5};
  Recorder r;
  pc::AddTimedSource(&a.src);
  pc::AddTimedSource(&b.src);
  pc::AddTimeListener(&r.l);
  pc::AdvanceTo(10);
  EXPECT_EQ(pc::Now(), 10u);
  EXPECT_EQ(g_log, "L3 a3 L5 b5 L6 a6 L9 a9 L10 b10 ");
  EXPECT_TRUE(r.contiguous);
  EXPECT_EQ(r.covered_to, 10u);
}

TEST_F(ClockTest, SimultaneousEventsRunInRegistrationOrder) {
  Periodic a{'a', 4}, b{'b', 2};
  pc::AddTimedSource(&a.src);
  pc::AddTimedSource(&b.src);
  pc::AdvanceTo(4);
  EXPECT_EQ(g_log, "b2 a4 b4 ");
}

TEST_F(ClockTest, TimeNeverGoesBackAndSplitAdvancesMatchOneAdvance) {
  Periodic a{'a', 7};
  pc::AddTimedSource(&a.src);
  pc::AdvanceTo(20);
  const std::string whole = g_log;
  pc::ClockReset();
  g_log.clear();
  pc::AddTimedSource(&a.src);
  for (uint64_t t : {1, 6, 7, 7, 3, 14, 20}) pc::AdvanceTo(t);  // 7 again and 3 change nothing
  EXPECT_EQ(g_log, whole);
  EXPECT_EQ(pc::Now(), 20u);
  pc::AdvanceBy(1);
  EXPECT_EQ(pc::Now(), 21u);
}

TEST_F(ClockTest, RemovedSourcesAndListenersAreNotCalled) {
  Periodic a{'a', 2};
  Recorder r;
  pc::AddTimedSource(&a.src);
  pc::AddTimedSource(&a.src);  // adding twice registers once
  pc::AddTimeListener(&r.l);
  pc::AdvanceTo(2);
  pc::RemoveTimedSource(&a.src);
  pc::RemoveTimeListener(&r.l);
  pc::AdvanceTo(10);
  EXPECT_EQ(g_log, "L2 a2 ");
}

TEST_F(ClockTest, ListenersSettleOnceTimeStopsAndOnlyWhenItMoved) {
  Periodic a{'a', 3};
  pc::TimeListener settling{
      nullptr, [](void*, uint64_t, uint64_t to) { g_log += "L" + std::to_string(to) + " "; },
      [](void*) { g_log += "S" + std::to_string(pc::Now()) + " "; }};
  pc::AddTimedSource(&a.src);
  pc::AddTimeListener(&settling);
  pc::AdvanceTo(7);
  pc::AdvanceTo(7);  // no step: nothing to settle
  pc::AdvanceTo(9);
  EXPECT_EQ(g_log, "L3 a3 L6 a6 L7 S7 L9 a9 S9 ");
}

TEST_F(ClockTest, SourceThatNeverFiresLetsTimeJumpInOneStep) {
  pc::TimedSource never{nullptr, [](void*, uint64_t) { return UINT64_MAX; },
                        [](void*, uint64_t) { g_log += "fired "; }};
  Recorder r;
  pc::AddTimedSource(&never);
  pc::AddTimeListener(&r.l);
  pc::AdvanceTo(uint64_t{1} << 40);
  EXPECT_EQ(g_log, "L1099511627776 ");
}

}  // namespace
