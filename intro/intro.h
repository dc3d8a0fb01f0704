// Intro: the main program: start-up, frame loop, checks, star, snow, logo, text, closing.
#pragma once
#include <cstdint>

// ---- Entry and frame loop ---------------------------------------------------------
// The program entry: start-up, the frame loop until Esc, the closing sequence.
[[noreturn]] void IntroMain();
// The three stages of IntroMain, so that a test can drive the show pass by pass.
void IntroStartUp();
// One pass of the frame loop; true when the pass saw the Esc make code.
bool FramePass();
[[noreturn]] void ClosingSequence();

constexpr uint16_t kKeyboardData = 0x60;
constexpr uint8_t kEscMake = 1;

// Show state.
extern int16_t StarY;
extern int16_t FrameDivider;
extern uint8_t ScrollerOn;
extern uint8_t TextDone;
extern uint8_t StarParked;
extern uint8_t LogoDone;
extern uint8_t LogoColumn;
extern uint8_t AngleX, AngleY, AngleZ;
extern int16_t StarScale;

// ---- Start-up checks --------------------------------------------------------------
constexpr uint32_t kStarBufferBytes = 231000;  // one 63000-byte block and eight of 21000
void CheckSystem();
bool HasVga();
bool Is386();

// ---- Star object ------------------------------------------------------------------
constexpr int16_t kMaxStarEntries = 10500;
// The nine buffers, entries numbered from 1 (entry i at index i - 1).
extern int16_t (*Faces)[3];
extern int16_t* VisibleFaces;
extern int16_t* DepthKeys;
extern int16_t* ScreenX;
extern int16_t* ScreenY;
extern int16_t* ScreenZ;
extern int16_t* VertexX;
extern int16_t* VertexY;
extern int16_t* VertexZ;
extern int16_t VertexCount;
extern int16_t FaceCount;
extern int16_t VisibleCount;
extern int32_t StarCos[256];
extern int32_t StarSin[256];

void AllocateStar();  // the nine buffers, in their order (part of CheckSystem)
void LoadStar();
void ReadStarFile();
void FreeStar();
void RotatePoint(int16_t& x, int16_t& y, int16_t& z, uint8_t a, uint8_t b, uint8_t c);
void SortFaces(int16_t n);
void SortRange(int16_t l, int16_t r);
int16_t FaceShade(int16_t v);
void DrawStar();

// ---- Snowfall ---------------------------------------------------------------------
struct Flake {
  int16_t y;        // row 0..199
  int16_t x;        // base column 10..309
  uint8_t divisor;  // sway divisor, 10
  uint8_t factor;   // sway frequency 1..3
};
constexpr int kFlakeCount = 100;
constexpr uint8_t SnowColour = 250;
extern Flake Flakes[kFlakeCount];
int16_t FlakeColumn(const Flake& f);
void InitSnow();
void DrawSnow();
void EraseSnow();
void MoveSnow();

// ---- Logo -------------------------------------------------------------------------
constexpr uint8_t kLogoShift = 212;
void ScrollPageLeft();
void StampLogo(const uint8_t* image, int16_t x, int16_t y, int16_t w, int16_t h);
// One column of LogoImage fed in at the right edge, the page scrolled, LogoColumn on.
void LogoStage();

// ---- Greeting text ----------------------------------------------------------------
constexpr int kTextLines = 62;  // records of 42 bytes: a length byte and 41 characters
extern const char FontOrder[40];
extern uint8_t GlyphCell[8 * 17];
// Scroller state.
extern uint8_t ScrollLine;  // current line, from 1
extern uint8_t ScrollChar;  // current character of the line, from 1
extern int16_t PenAdvance;  // pixels typed on the line, a multiple of 8
extern int16_t LineOffset;  // rows below the first line, a multiple of 18
extern int16_t LineStartX;
extern uint8_t Pausing;
extern int16_t PauseCount;
extern uint8_t Wiping;
extern int16_t WipeRow;
int16_t LineStart(const uint8_t (*text)[42], uint8_t line);
void InitScroller(const uint8_t (*text)[42]);
void DrawScroller(const uint8_t (*text)[42]);
void GetGlyph(int16_t g);

// ---- Closing ----------------------------------------------------------------------
void ClosingPicture();
