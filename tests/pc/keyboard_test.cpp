// The keyboard controller and the BIOS's keyboard and timer handlers.
#include <gtest/gtest.h>

#include "devices_fixture.h"
#include "pc/machine.h"

namespace {

using pc::PortAccess;
using pc::PortOp;

constexpr uint64_t kByteDelay = pc::kClockHz / 1000;  // the keyboard's next byte: 1 ms

bool Waiting() { return (In8(0x64) & 1) != 0; }

TEST_F(DevicesTest, PortSixtyHoldsEachCodeUntilReadThenTheNextArrives) {
  Out8(0x21, In8(0x21) | 0x02);  // keyboard IRQ masked, as the show runs
  EXPECT_EQ(In8(0x60), 0x00);
  EXPECT_FALSE(Waiting());
  // A make and a break at one instant (a tap within one host event pump).
  pc::KeyEvent(0x01);
  pc::KeyEvent(0x81);
  EXPECT_TRUE(Waiting());
  pc::AdvanceBy(10 * kByteDelay);  // nobody reads: the make stays, the break waits
  EXPECT_TRUE(Waiting());
  EXPECT_EQ(In8(0x60), 0x01);
  EXPECT_FALSE(Waiting());
  EXPECT_EQ(In8(0x60), 0x01);  // read again before the next byte: the same code
  pc::AdvanceBy(kByteDelay - 1);
  EXPECT_FALSE(Waiting());
  EXPECT_EQ(In8(0x60), 0x01);
  pc::AdvanceBy(1);  // 1 ms after the first read
  EXPECT_TRUE(Waiting());
  EXPECT_EQ(In8(0x60), 0x81);
  pc::AdvanceBy(10 * kByteDelay);
  EXPECT_FALSE(Waiting());  // nothing more
  EXPECT_EQ(In8(0x60), 0x81);
  // An empty controller takes a code at once.
  pc::KeyEvent(0x1C);
  EXPECT_TRUE(Waiting());
  EXPECT_EQ(In8(0x60), 0x1C);
}

// Reads port 60h each time a byte waits, over `ms` milliseconds.
std::vector<uint8_t> ReadFor(int ms) {
  std::vector<uint8_t> read;
  for (int step = 0; step < ms; ++step) {
    if (Waiting()) read.push_back(In8(0x60));
    pc::AdvanceBy(kByteDelay);
  }
  return read;
}

TEST_F(DevicesTest, AFullKeyboardQueueStoresOneOverrunCode) {
  Out8(0x21, In8(0x21) | 0x02);
  // One code in the buffer, 16 queued; the 18th finds the queue full and becomes the
  // overrun code FFh behind them; the 19th and 20th are lost without another.
  for (uint8_t k = 1; k <= 20; ++k) pc::KeyEvent(k);
  std::vector<uint8_t> want;
  for (uint8_t k = 1; k <= 17; ++k) want.push_back(k);
  want.push_back(0xFF);
  EXPECT_EQ(ReadFor(40), want);
  // Once the overrun code has been sent, the queue takes codes again.
  for (uint8_t k = 0x21; k <= 0x23; ++k) pc::KeyEvent(k);
  EXPECT_EQ(ReadFor(10), (std::vector<uint8_t>{0x21, 0x22, 0x23}));

  // The overrun code counts among the 16 it waits with: a code read out makes room for
  // it, not for a new one, so codes are lost until the overrun code has been sent.
  for (uint8_t k = 1; k <= 18; ++k) pc::KeyEvent(k);  // 1 read, 2..17 queued, FFh
  EXPECT_EQ(In8(0x60), 1);
  pc::AdvanceBy(kByteDelay);
  EXPECT_EQ(In8(0x60), 2);  // 3..17 and FFh wait
  pc::KeyEvent(0x30);
  want.clear();
  for (uint8_t k = 3; k <= 17; ++k) want.push_back(k);
  want.push_back(0xFF);
  EXPECT_EQ(ReadFor(40), want);
}

TEST_F(DevicesTest, ReadingPortSixtyWithTheIrqMaskedWithdrawsTheRequest) {
  Out8(0x21, In8(0x21) | 0x02);
  pc::TraceOn();
  pc::KeyEvent(0x1E);
  pc::KeyEvent(0x9E);
  EXPECT_EQ(pc::PicRequests() & 0x02, 0x02);
  EXPECT_EQ(In8(0x60), 0x1E);  // read while masked: the request goes with the byte
  EXPECT_EQ(pc::PicRequests() & 0x02, 0);
  pc::TraceClear();
  Out8(0x21, In8(0x21) & ~0x02);  // unmasked: no handler for the byte already read
  const std::vector<PortAccess> mask_only{{PortOp::In8, 0x21, 0xFE}, {PortOp::Out8, 0x21, 0xFC}};
  EXPECT_EQ(pc::Trace(), mask_only);
  // The next byte arrives 1 ms after the read and raises IRQ 1 again: the handler runs.
  pc::TraceClear();
  pc::AdvanceBy(kByteDelay);
  const std::vector<PortAccess> handler{{PortOp::In8, 0x60, 0x9E}, {PortOp::Out8, 0x20, 0x20}};
  EXPECT_EQ(pc::Trace(), handler);
  // With interrupts off instead of the mask: the same.
  DisableInterrupts();
  pc::AdvanceBy(kByteDelay);
  pc::KeyEvent(0x01);
  EXPECT_EQ(In8(0x60), 0x01);
  pc::TraceClear();
  EnableInterrupts();
  EXPECT_TRUE(pc::Trace().empty());
  EXPECT_EQ(pc::PicInService(), 0);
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
  pc::AdvanceBy(kByteDelay);
  pc::KeyEvent(0x81);
  EXPECT_TRUE(pc::Trace().empty());
  EXPECT_EQ(In8(0x64) & 1, 1);
  Out8(0x21, In8(0x21) & ~0x02);
  const std::vector<PortAccess> later{
      {PortOp::Out8, 0x21, 0xFC}, {PortOp::In8, 0x60, 0x81}, {PortOp::Out8, 0x20, 0x20}};
  ASSERT_GE(pc::Trace().size(), 5u);
  EXPECT_EQ(std::vector<PortAccess>(pc::Trace().end() - 3, pc::Trace().end()), later);
}

TEST_F(DevicesTest, BiosKeyboardHandlerTakesQueuedCodesOneInterruptEach) {
  pc::TraceOn();
  pc::KeyEvent(0x1E);  // make and break of one key at one instant
  pc::KeyEvent(0x9E);
  const std::vector<PortAccess> first{{PortOp::In8, 0x60, 0x1E}, {PortOp::Out8, 0x20, 0x20}};
  EXPECT_EQ(pc::Trace(), first);
  pc::TraceClear();
  pc::AdvanceBy(kByteDelay);  // the break arrives 1 ms after the handler's read
  const std::vector<PortAccess> second{{PortOp::In8, 0x60, 0x9E}, {PortOp::Out8, 0x20, 0x20}};
  EXPECT_EQ(pc::Trace(), second);
}

TEST_F(DevicesTest, BiosTimerHandlerCountsTicksAndAcknowledges) {
  pc::TraceOn();
  pc::AdvanceTo(65536);
  const std::vector<PortAccess> want{{PortOp::Out8, 0x20, 0x20}};
  EXPECT_EQ(pc::Trace(), want);
  EXPECT_EQ(pc::BiosTickCount(), 1u);
  // A day's worth of ticks wraps to 0 and sets the midnight flag.
  pc::BiosTimerPowerOn(8640000 - 1);
  EXPECT_EQ(pc::BiosTickCount(), pc::kTicksPerDay - 1);
  EXPECT_FALSE(pc::BiosMidnightFlag());
  pc::AdvanceTo(2 * 65536);
  EXPECT_EQ(pc::BiosTickCount(), 0u);
  EXPECT_TRUE(pc::BiosMidnightFlag());
}

TEST_F(DevicesTest, TimeOfDayRoundTripsThroughTheTickCount) {
  // Times on a tick (midnight, noon) read back exactly; others within one tick below.
  for (uint32_t h : {0u, 4320000u, 123457u, 8639999u}) {
    pc::BiosTimerPowerOn(h);
    const uint32_t back = pc::BiosTimeOfDayHundredths();
    EXPECT_LE(back, h);
    EXPECT_LT(h, back + 6);  // a tick is 5.49 hundredths
    if (h == 0 || h == 4320000u) {
      EXPECT_EQ(back, h);
    }
  }
}

}  // namespace
