// The run-time library: exits, heap, files, console, time and random numbers.
#include <gtest/gtest.h>
#include <unistd.h>
#ifdef _WIN32
#include <windows.h>

#include <iterator>
#endif

#include <cstdio>
#include <cstring>
#include <fstream>

#include "host/headless/headless.h"
#include "pc/bios_timer.h"
#include "pc/clock.h"
#include "pc/memory.h"
#include "pc/runtime.h"
#include "pc/runtime_control.h"

namespace {

headless::Options Machine(uint32_t heap_bytes = 600 * 1024) {
  headless::Options o;
  o.config.card_base = 0;
  o.config.heap_bytes = heap_bytes;
  return o;
}

// ---- Exits --------------------------------------------------------------------------

TEST(RuntimeExit, HaltAndRunErrorEndTheProgramWithTheirCode) {
  struct Case {
    void (*entry)();
    int code;
    const char* stderr_text;
  };
  const Case cases[] = {
      {[] {}, 0, ""},
      {[] { Halt(0); }, 0, ""},
      {[] { Halt(7); }, 7, ""},
      {[] { RunError(203); }, 203, "Runtime error 203\n"},
      {[] { RunError(2); }, 2, "Runtime error 2\n"},
  };
  for (const Case& c : cases) {
    headless::Result r = headless::Run(c.entry, Machine());
    EXPECT_EQ(r.exit_code, c.code);
    EXPECT_EQ(r.stderr_text, c.stderr_text);
    EXPECT_FALSE(r.capped);
  }
}

TEST(RuntimeExit, ErrorMessagesGoToTheHostsConsoleUntilPowerOff) {
  std::string heard;
  headless::Options o = Machine();
  o.config.host.console.errors = [&heard](const std::string& text) { heard += text; };
  headless::Result r = headless::Run([] { RunError(100); }, o);
  EXPECT_EQ(r.exit_code, 100);
  EXPECT_EQ(heard, "Runtime error 100\n");
  EXPECT_EQ(r.stderr_text, "");
  // The next machine's host has no console of its own: standard error, as before.
  r = headless::Run([] { RunError(5); }, Machine());
  EXPECT_EQ(r.exit_code, 5);
  EXPECT_EQ(r.stderr_text, "Runtime error 5\n");
  EXPECT_EQ(heard, "Runtime error 100\n");
  pc::PowerOff();
}

TEST(RuntimeExit, CodeAfterHaltDoesNotRun) {
  static bool after = false;
  headless::Run(
      [] {
        Halt(1);
        after = true;
      },
      Machine());
  EXPECT_FALSE(after);
}

// ---- Heap ---------------------------------------------------------------------------

class HeapTest : public ::testing::Test {
 protected:
  void Start(uint32_t bytes) { pc::HeapReset(bytes); }
  void TearDown() override { pc::HeapRelease(); }
};

TEST_F(HeapTest, FreshHeapIsOneBlockOfTheConfiguredSize) {
  for (uint32_t bytes : {231000u, 230999u, 600u * 1024u}) {
    Start(bytes);
    EXPECT_EQ(MaxAvail(), bytes);  // no header eats into it: the threshold test is exact
    EXPECT_EQ(MemAvail(), bytes);
  }
}

TEST_F(HeapTest, EveryPowerOnHandsOutZeroedMemory) {
  // The same size (the arena is cleared where it was used), a smaller and a larger one.
  for (uint32_t bytes : {4096u, 4096u, 1000u, 200000u, 4096u}) {
    Start(bytes);
    auto* p = static_cast<uint8_t*>(GetMem(bytes));
    uint32_t nonzero = 0;
    for (uint32_t i = 0; i < bytes; ++i) nonzero += p[i] != 0;
    EXPECT_EQ(nonzero, 0u) << bytes;
    std::memset(p, 0xA5, bytes);
    pc::HeapRelease();
  }
}

TEST_F(HeapTest, LargestBlockIsContiguousNotTheSumOfFreeMemory) {
  Start(100000);
  void* a = GetMem(30000);
  void* b = GetMem(30000);
  void* c = GetMem(30000);
  EXPECT_EQ(MaxAvail(), 10000u);
  FreeMem(a, 30000);
  FreeMem(c, 30000);  // joins the 10000 at the end
  EXPECT_EQ(MemAvail(), 70000u);
  EXPECT_EQ(MaxAvail(), 40000u);
  EXPECT_EQ(pc::HeapFreeBlockCount(), 2u);
  FreeMem(b, 30000);  // joins both neighbours
  EXPECT_EQ(MaxAvail(), 100000u);
  EXPECT_EQ(pc::HeapFreeBlockCount(), 1u);
}

TEST_F(HeapTest, FirstFitReusesTheLowestHoleAndBlocksAreAligned) {
  Start(4096);
  uint8_t* a = static_cast<uint8_t*>(GetMem(100));
  uint8_t* b = static_cast<uint8_t*>(GetMem(3));
  uint8_t* c = static_cast<uint8_t*>(GetMem(50));
  EXPECT_EQ(b - a, 104);  // sizes round up to 8 bytes
  EXPECT_EQ(c - b, 8);
  for (uint8_t* p : {a, b, c}) EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
  FreeMem(a, 100);
  EXPECT_EQ(GetMem(60), a);  // the first hole that fits
  EXPECT_EQ(GetMem(40), a + 64);
  EXPECT_EQ(MemAvail(), 4096u - 104 - 8 - 56);
}

TEST_F(HeapTest, OddSizedHeapCanBeAllocatedWhole) {
  Start(230999);
  void* p = GetMem(230999);
  EXPECT_NE(p, nullptr);
  EXPECT_EQ(MaxAvail(), 0u);
  FreeMem(p, 230999);
  EXPECT_EQ(MaxAvail(), 230999u);
}

TEST(HeapExit, NoBlockLargeEnoughIsRunError203) {
  static uint32_t max_before = 0;
  headless::Result r = headless::Run(
      [] {
        void* a = GetMem(60000);
        GetMem(20000);
        FreeMem(a, 60000);
        max_before = MaxAvail();
        GetMem(MaxAvail() + 1);  // enough memory in total, but not in one piece
        Halt(0);
      },
      Machine(100000));
  EXPECT_EQ(max_before, 60000u);
  EXPECT_EQ(r.exit_code, 203);
  EXPECT_EQ(r.stderr_text, "Runtime error 203\n");
}

TEST(HeapExit, ReleasingWhatIsNotAllocatedIsRunError204) {
  void (*const entries[])() = {
      [] {
        void* a = GetMem(64);
        FreeMem(a, 64);
        FreeMem(a, 64);  // twice
      },
      [] {
        static int outside;
        FreeMem(&outside, 4);
      },
      [] {
        uint8_t* a = static_cast<uint8_t*>(GetMem(64));
        FreeMem(a + 3, 8);  // not a block start
      },
  };
  for (auto entry : entries) {
    headless::Result r = headless::Run(entry, Machine(4096));
    EXPECT_EQ(r.exit_code, 204);
    EXPECT_EQ(r.stderr_text, "Runtime error 204\n");
  }
}

// ---- Files --------------------------------------------------------------------------

class FileTest : public ::testing::Test {
 protected:
  static std::string Dir() { return ::testing::TempDir(); }
  // One file per test process: ctest runs the tests of this fixture side by side.
  static std::string Path() {
    return Dir() + "/pccore_file_test." + std::to_string(getpid()) + ".bin";
  }
  void SetUp() override { std::ofstream(Path(), std::ios::binary) << "0123456789"; }
  void TearDown() override { std::remove(Path().c_str()); }
};

TEST_F(FileTest, OpenSeekReadClose) {
  static std::string path, got;
  static uint32_t size;
  path = Path();
  headless::Result r = headless::Run(
      [] {
        File f;
        FileOpen(f, path);
        size = f.size;
        char buf[4] = {};
        FileSeek(f, 6);
        FileRead(f, buf, 4);
        got.assign(buf, 4);
        FileClose(f);
        FileClose(f);  // closing a closed file is harmless
      },
      Machine());
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(size, 10u);
  EXPECT_EQ(got, "6789");
}

TEST_F(FileTest, StopEndsTheProgramWithTheErrorNumber) {
  static std::string path;
  struct Case {
    void (*entry)();
    int code;
  };
  const Case cases[] = {
      {[] {
         File f;
         FileOpen(f, path + ".missing");
       },
       2},
      {[] {
         File f;
         FileOpen(f, path + ".nodir/file");
       },
       3},
      {[] {
         File f;
         FileOpen(f, ::testing::TempDir());
       },
       5},
      {[] {
         File f;
         FileOpen(f, path);
         char buf[11];
         FileRead(f, buf, 11);  // one byte more than the file has
       },
       100},
      {[] {
         File f;
         FileOpen(f, path);
         FileSeek(f, 20);  // allowed; the read there is short
         char c;
         FileRead(f, &c, 1);
       },
       100},
      {[] {
         File f;
         char c;
         FileRead(f, &c, 1);
       },
       103},
      {[] {
         File f;
         FileSeek(f, 0);
       },
       103},
  };
  path = Path();
  for (const Case& c : cases) {
    headless::Result r = headless::Run(c.entry, Machine());
    EXPECT_EQ(r.exit_code, c.code);
    EXPECT_EQ(r.stderr_text, "Runtime error " + std::to_string(c.code) + "\n");
  }
}

TEST_F(FileTest, StatusReturnsFalseAndIoResultClearsOnRead) {
  static std::string path;
  static std::vector<int> seen;
  path = Path();
  seen.clear();
  headless::Result r = headless::Run(
      [] {
        File f;
        seen.push_back(FileOpen(f, path + ".missing", IoCheck::Status));
        seen.push_back(IoResult());
        seen.push_back(IoResult());
        seen.push_back(FileOpen(f, path, IoCheck::Status));
        char buf[16];
        seen.push_back(FileRead(f, buf, 16, IoCheck::Status));
        seen.push_back(IoResult());
        seen.push_back(static_cast<int>(f.pos));  // moved past what could be read
        FileClose(f);
      },
      Machine());
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.stderr_text, "");
  EXPECT_EQ(seen, (std::vector<int>{0, 2, 0, 1, 0, 100, 10}));
}

TEST(ProgramPath, ConfiguredPathOrThisExecutable) {
  static std::string seen;
  headless::Options o = Machine();
  o.config.host.files.program_path = "/some/where/SNOWSTAR.EXE";
  headless::Run([] { seen = ProgramPath(); }, o);
  EXPECT_EQ(seen, "/some/where/SNOWSTAR.EXE");
  headless::Run([] { seen = ProgramPath(); }, Machine());
#ifdef _WIN32
  wchar_t buf[4096];
  const DWORD n = GetModuleFileNameW(nullptr, buf, DWORD(std::size(buf)));
  ASSERT_GT(n, 0u);
  const std::wstring own(buf, n);
  EXPECT_EQ(seen, std::string(own.begin(), own.end()));  // the test's path is plain ASCII
#else
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
  ASSERT_GT(n, 0);
  EXPECT_EQ(seen, std::string(buf, static_cast<size_t>(n)));
#endif
}

// ---- Console ------------------------------------------------------------------------

std::string Row(int row) {
  std::string s;
  for (int c = 0; c < 80; ++c) s += static_cast<char>(TextMemory()[(row * 80 + c) * 2]);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

TEST(Console, LinesAtTheCursorInTheTextAttribute) {
  static uint8_t x1, y1, x2, y2;
  headless::Run(
      [] {
        ConsoleWriteLn("Hello");
        TextAttr = 0x1E;
        ConsoleWrite("ab");
        x1 = WhereX();
        y1 = WhereY();
        GotoXY(10, 5);
        ConsoleWrite("Z");
        x2 = WhereX();
        y2 = WhereY();
        GotoXY(0, 5);  // outside the screen: ignored
        GotoXY(81, 5);
      },
      Machine());
  EXPECT_EQ(Row(0), "Hello");
  EXPECT_EQ(TextMemory()[1], 7);
  EXPECT_EQ(Row(1), "ab");
  EXPECT_EQ(TextMemory()[(80 + 1) * 2 + 1], 0x1E);
  EXPECT_EQ(x1, 3);
  EXPECT_EQ(y1, 2);
  EXPECT_EQ(TextMemory()[(4 * 80 + 9) * 2], 'Z');
  EXPECT_EQ(x2, 11);
  EXPECT_EQ(y2, 5);
}

TEST(Console, WritingPastTheLastLineScrollsUp) {
  static uint8_t y;
  headless::Run(
      [] {
        for (int i = 0; i < 26; ++i) ConsoleWriteLn("line " + std::to_string(i));
        ConsoleWrite(std::string(81, 'x'));  // wraps at column 80
        y = WhereY();
      },
      Machine());
  EXPECT_EQ(Row(0), "line 3");
  EXPECT_EQ(Row(22), "line 25");
  EXPECT_EQ(Row(23), std::string(80, 'x'));
  EXPECT_EQ(Row(24), "x");
  EXPECT_EQ(y, 25);
}

TEST(Console, LastModeAndTextModeClearTheScreen) {
  static uint16_t mode;
  static uint8_t x, y;
  headless::Run(
      [] {
        mode = LastMode();
        ConsoleWriteLn("gone");
        TextMode(LastMode());
        x = WhereX();
        y = WhereY();
      },
      Machine());
  EXPECT_EQ(mode, 3);
  EXPECT_EQ(Row(0), "");
  EXPECT_EQ(TextMemory()[1], 7);
  EXPECT_EQ(x, 1);
  EXPECT_EQ(y, 1);
}

// ---- Time and random ----------------------------------------------------------------

TEST(TimeAndRandom, GetTimeFollowsTheBiosTicks) {
  static uint16_t t[2][4];
  headless::Options o = Machine();
  o.config.time_of_day_hundredths = (13 * 60 + 48) * 60 * 100;  // 13:48:00.00, on a tick
  headless::Run(
      [] {
        GetTime(t[0][0], t[0][1], t[0][2], t[0][3]);
        pc::AdvanceTo(pc::kClockHz * 10);  // 10 s of emulated time
        GetTime(t[1][0], t[1][1], t[1][2], t[1][3]);
      },
      o);
  EXPECT_EQ(t[0][0], 13);
  EXPECT_EQ(t[0][1], 48);
  EXPECT_EQ(t[0][2], 0);
  EXPECT_EQ(t[0][3], 0);
  EXPECT_EQ(t[1][0], 13);
  EXPECT_EQ(t[1][1], 48);
  EXPECT_EQ(t[1][2], 9);  // 182 ticks = 9.99 s: the clock moves in ticks, not smoothly
  EXPECT_EQ(t[1][3], 99);
}

TEST(TimeAndRandom, RandomizePacksTheTimeAndRandomIsUniformAndRepeatable) {
  static uint32_t seed;
  static std::vector<uint16_t> draws;
  auto entry = [] {
    Randomize();
    seed = RandSeed;
    draws.clear();
    for (int i = 0; i < 10000; ++i) draws.push_back(Random(10));
    draws.push_back(Random(0));
    draws.push_back(Random(1));
  };
  headless::Options o = Machine();
  o.config.time_of_day_hundredths = (1 * 60 + 12) * 60 * 100;  // 01:12:00.00, on a tick
  headless::Run(entry, o);
  EXPECT_EQ(seed, 0x010C0000u);
  const auto first = draws;
  int counts[10] = {};
  for (size_t i = 0; i < 10000; ++i) {
    ASSERT_LT(first[i], 10);
    ++counts[first[i]];
  }
  for (int c : counts) EXPECT_NEAR(c, 1000, 120);
  EXPECT_EQ(first[10000], 0);
  EXPECT_EQ(first[10001], 0);
  headless::Run(entry, o);
  EXPECT_EQ(draws, first);  // same time of day, same numbers
  o.rand_seed = 12345;
  headless::Run(entry, o);
  EXPECT_EQ(seed, 12345u);
  EXPECT_NE(draws, first);
}

}  // namespace
