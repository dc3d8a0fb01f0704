// The page's keys on their way to port 60h.
#include <gtest/gtest.h>

#include "host/web/keys.h"
#include "pc/bus.h"
#include "pc/clock.h"
#include "pc/machine.h"

namespace {

TEST(WebKeys, DomCodesMapToXtMakeCodes) {
  const struct {
    const char* code;
    uint8_t make;
  } cases[] = {{"Escape", 0x01}, {"Digit1", 0x02}, {"KeyQ", 0x10},  {"Enter", 0x1C},
               {"KeyA", 0x1E},   {"KeyF", 0x21},   {"Space", 0x39}, {"F10", 0x44},
               {"ArrowUp", 0},   {"", 0},          {"escape", 0}};
  for (const auto& c : cases) EXPECT_EQ(web::XtMakeCode(c.code), c.make) << c.code;
}

TEST(WebKeys, EscapeReachesPort60hAsMakeThenBreakOnePerDelivery) {
  pc::PowerOn(pc::Config{});
  web::KeyQueue q;
  q.Push("Escape", true);
  q.Push("ArrowLeft", true);  // not on the machine's keyboard: dropped
  q.Push("Escape", false);    // released within the same frame
  EXPECT_EQ(q.size(), 2u);
  EXPECT_NE(In8(0x60), 0x01);  // nothing arrives before delivery
  q.Deliver();
  EXPECT_EQ(In8(0x60), 0x01);
  pc::AdvanceBy(pc::kClockHz / 70);  // the host delivers once a frame
  q.Deliver();
  EXPECT_EQ(In8(0x60), 0x81);
  EXPECT_EQ(q.size(), 0u);
  q.Deliver();  // nothing queued: port 60h keeps its code
  EXPECT_EQ(In8(0x60), 0x81);
  pc::PowerOff();
}

}  // namespace
