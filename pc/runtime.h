// The run-time library of the program: heap, files, console, time, random, exit.
// Run-time error numbers are those of the classic DOS Pascal run time.
#pragma once
#include <cstdint>
#include <string>

// ---- Exit -------------------------------------------------------------------------
// Ends the program with an exit code. The PC unwinds to its host by throwing
// pc::ProgramExit; nothing in the program catches it.
[[noreturn]] void Halt(uint16_t code);
// Prints "Runtime error N" on stderr and ends the program with exit code N.
[[noreturn]] void RunError(uint16_t code);

constexpr uint16_t kErrFileNotFound = 2;
constexpr uint16_t kErrPathNotFound = 3;
constexpr uint16_t kErrAccessDenied = 5;
constexpr uint16_t kErrDiskRead = 100;
constexpr uint16_t kErrFileNotOpen = 103;
constexpr uint16_t kErrHeapOverflow = 203;

// ---- Heap -------------------------------------------------------------------------
// A fixed-size heap (its size is a power-on setting). Blocks are contiguous.
uint32_t MaxAvail();          // size of the largest free block
uint32_t MemAvail();          // total free bytes
void* GetMem(uint32_t size);  // run-time error 203 when no block is large enough
void FreeMem(void* p, uint32_t size);

// ---- Files ------------------------------------------------------------------------
// The path of the program's own file (ParamStr(0)).
const std::string& ProgramPath();

// How a file operation reports failure: Stop ends the program with the run-time error
// of the failure; Status returns false and leaves the number in IoResult().
enum class IoCheck : uint8_t { Stop, Status };

struct File {
  int fd = -1;
  uint32_t size = 0;
  uint32_t pos = 0;
};
bool FileOpen(File& f, const std::string& path, IoCheck check = IoCheck::Stop);  // read only
bool FileSeek(File& f, uint32_t pos, IoCheck check = IoCheck::Stop);
// Reads exactly count bytes; fewer is disk read error 100.
bool FileRead(File& f, void* buf, uint32_t count, IoCheck check = IoCheck::Stop);
void FileClose(File& f);  // safe on a closed file
// Error number of the last failed Status operation; reading it clears it.
uint16_t IoResult();

// ---- Console ----------------------------------------------------------------------
// Text written at the cursor into the text screen (text memory), with TextAttr.
void ConsoleWrite(const std::string& s);
void ConsoleWriteLn(const std::string& s = "");
void GotoXY(uint8_t column, uint8_t line);  // 1-based, like the console library
uint8_t WhereX();
uint8_t WhereY();
extern uint8_t TextAttr;  // attribute for console output, 7 at start
// The text mode active when the program started, and the return to it (clears the screen).
uint16_t LastMode();
void TextMode(uint16_t mode);

// ---- Time and random --------------------------------------------------------------
void GetTime(uint16_t& hour, uint16_t& minute, uint16_t& second, uint16_t& hundredths);
extern uint32_t RandSeed;
void Randomize();             // seeds RandSeed from the time of day
uint16_t Random(uint16_t n);  // uniform in 0..n-1 (0 when n is 0)
