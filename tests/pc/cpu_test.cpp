// The processor: flags register per model, the interrupt flag, calling a handler.
#include <gtest/gtest.h>

#include <stdexcept>

#include "devices_fixture.h"

namespace {

// The classic processor test on the flags register: bits 12..15 stuck at 1 is an
// 8086, stuck at 0 a 286 in real mode, anything else a 386 or later.
bool Is386() {
  const uint16_t saved = ReadFlags();
  WriteFlags(saved & 0x00FF);
  if ((ReadFlags() & 0xF000) == 0xF000) return false;
  WriteFlags((saved & 0x00FF) | 0xF000);
  if ((ReadFlags() & 0xF000) == 0) return false;
  WriteFlags(saved);
  return true;
}

struct FlagsCase {
  pc::CpuModel model;
  uint16_t after_clear;  // bits 12..15 read after writing them all 0
  uint16_t after_set;    // ... after writing them all 1
  bool is386;
};

class CpuFlagsTest : public ::testing::TestWithParam<FlagsCase> {
 protected:
  void TearDown() override { pc::CpuPowerOn(pc::CpuModel::I80386); }
};

TEST_P(CpuFlagsTest, HighBitsFollowTheModel) {
  const FlagsCase& c = GetParam();
  pc::CpuPowerOn(c.model);
  WriteFlags(0x0000);
  EXPECT_EQ(ReadFlags() & 0xF000, c.after_clear);
  WriteFlags(0xFFFF);
  EXPECT_EQ(ReadFlags() & 0xF000, c.after_set);
  // Bit 1 always reads 1, bits 3 and 5 always 0; the arithmetic flags are kept.
  WriteFlags(0x0000);
  EXPECT_EQ(ReadFlags() & 0x0FFF, 0x0002);
  WriteFlags(0x0FFF);
  EXPECT_EQ(ReadFlags() & 0x0FFF, 0x0FD7);
  pc::CpuPowerOn(c.model);
  const uint16_t before = ReadFlags();
  EXPECT_EQ(Is386(), c.is386);
  if (c.is386) {
    EXPECT_EQ(ReadFlags(), before);  // the test leaves the flags as they were
  }
}

INSTANTIATE_TEST_SUITE_P(Models, CpuFlagsTest,
                         ::testing::Values(FlagsCase{pc::CpuModel::I8086, 0xF000, 0xF000, false},
                                           FlagsCase{pc::CpuModel::I80286, 0x0000, 0x0000, false},
                                           FlagsCase{pc::CpuModel::I80386, 0x0000, 0x7000, true}));

TEST_F(DevicesTest, InterruptFlagIsBitNineOfTheFlags) {
  EXPECT_TRUE(InterruptsEnabled());  // a program starts with interrupts enabled
  EXPECT_TRUE(ReadFlags() & 0x0200);
  DisableInterrupts();
  EXPECT_FALSE(ReadFlags() & 0x0200);
  WriteFlags(ReadFlags() | 0x0200);
  EXPECT_TRUE(InterruptsEnabled());
  WriteFlags(0);
  EXPECT_FALSE(InterruptsEnabled());
}

bool g_if_inside = true;
uint16_t g_flags_inside = 0;
void RecordingHandler() {
  g_if_inside = InterruptsEnabled();
  g_flags_inside = ReadFlags();
  WriteFlags(0x0ED5);  // the handler may change anything; the return restores it all
}

TEST_F(DevicesTest, CallInterruptHandlerClearsAndRestoresTheFlags) {
  WriteFlags(0x0203 | 0x0080);  // IF, CF, SF
  CallInterruptHandler(RecordingHandler);
  EXPECT_FALSE(g_if_inside);
  EXPECT_EQ(g_flags_inside, 0x0083);  // the pushed flags less IF
  EXPECT_EQ(ReadFlags(), 0x0283);
  DisableInterrupts();
  CallInterruptHandler(RecordingHandler);
  EXPECT_FALSE(InterruptsEnabled());
  CallInterruptHandler(nullptr);  // an empty vector is a plain return
}

void ThrowingHandler() { throw std::runtime_error("exit inside"); }

TEST_F(DevicesTest, FlagsAreRestoredWhenTheProgramEndsInsideAHandler) {
  EXPECT_THROW(CallInterruptHandler(ThrowingHandler), std::runtime_error);
  EXPECT_TRUE(InterruptsEnabled());
}

TEST_F(DevicesTest, VectorTableStartsWithTheBiosHandlers) {
  EXPECT_EQ(GetIntVec(0x08), pc::BiosTimerHandler);
  EXPECT_EQ(GetIntVec(0x09), pc::BiosKeyboardHandler);
  for (int v = 0; v < 256; ++v) EXPECT_NE(GetIntVec(static_cast<uint8_t>(v)), nullptr) << v;
  SetIntVec(0x08, RecordingHandler);
  EXPECT_EQ(GetIntVec(0x08), RecordingHandler);
}

}  // namespace
