// The keyboard controller and the BIOS's keyboard and timer handlers.
#include <gtest/gtest.h>

#include "devices_fixture.h"
#include "pc/machine.h"

namespace {

using pc::PortAccess;
using pc::PortOp;

TEST_F(DevicesTest, PortSixtyReadsTheLatestMakeOrBreakCode) {
  Out8(0x21, In8(0x21) | 0x02);  // keyboard IRQ masked, as the show runs
  EXPECT_EQ(In8(0x60), 0x00);
  pc::KeyEvent(0x01);  // Esc make
  EXPECT_EQ(In8(0x64) & 1, 1);
  EXPECT_EQ(In8(0x60), 0x01);
  EXPECT_EQ(In8(0x64) & 1, 0);
  EXPECT_EQ(In8(0x60), 0x01);  // the code stays until the next one
  pc::KeyEvent(0x81);  // Esc break
  EXPECT_EQ(In8(0x60), 0x81);
  pc::KeyEvent(0x1C);  // two codes before a read: only the latest counts
  pc::KeyEvent(0x9C);
  EXPECT_EQ(In8(0x60), 0x9C);
}

TEST_F(DevicesTest, BiosKeyboardHandlerReadsTheCodeAndAcknowledges) {
  pc::TraceOn();
  pc::KeyEvent(0x01);
  const std::vector<PortAccess> want{{PortOp::In8, 0x60, 0x01}, {PortOp::Out8, 0x20, 0x20}};
  EXPECT_EQ(pc::Trace(), want);
  EXPECT_EQ(pc::PicInService(), 0);
  // Masked: the handler does not run, the request waits until the mask is lifted.
  Out8(0x21, In8(0x21) | 0x02);
  pc::TraceClear();
  pc::KeyEvent(0x81);
  EXPECT_TRUE(pc::Trace().empty());
  Out8(0x21, In8(0x21) & ~0x02);
  const std::vector<PortAccess> later{
      {PortOp::Out8, 0x21, 0xFC}, {PortOp::In8, 0x60, 0x81}, {PortOp::Out8, 0x20, 0x20}};
  ASSERT_GE(pc::Trace().size(), 4u);
  EXPECT_EQ(std::vector<PortAccess>(pc::Trace().end() - 3, pc::Trace().end()), later);
}

TEST_F(DevicesTest, BiosTimerHandlerCountsTicksAndAcknowledges) {
  pc::TraceOn();
  pc::AdvanceTo(65536);
  const std::vector<PortAccess> want{{PortOp::Out8, 0x20, 0x20}};
  EXPECT_EQ(pc::Trace(), want);
  EXPECT_EQ(pc::BiosTickCount(), 1u);
  // A day's worth of ticks wraps to 0 and sets the midnight flag.
  pc::BiosTimerReset(8640000 - 1);
  EXPECT_EQ(pc::BiosTickCount(), pc::kTicksPerDay - 1);
  EXPECT_FALSE(pc::BiosMidnightFlag());
  pc::AdvanceTo(2 * 65536);
  EXPECT_EQ(pc::BiosTickCount(), 0u);
  EXPECT_TRUE(pc::BiosMidnightFlag());
}

TEST_F(DevicesTest, TimeOfDayRoundTripsThroughTheTickCount) {
  // Times on a tick (midnight, noon) read back exactly; others within one tick below.
  for (uint32_t h : {0u, 4320000u, 123457u, 8639999u}) {
    pc::BiosTimerReset(h);
    const uint32_t back = pc::BiosTimeOfDayHundredths();
    EXPECT_LE(back, h);
    EXPECT_LT(h, back + 6);  // a tick is 5.49 hundredths
    if (h == 0 || h == 4320000u) {
      EXPECT_EQ(back, h);
    }
  }
}

}  // namespace
