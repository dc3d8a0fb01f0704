// Intro: the program entry: start-up order, the frame loop and its timeline, the closing.
#include "intro/intro.h"

#include "gfx/textpan.h"
#include "gfx/vga.h"
#include "intro/show_data.h"
#include "pc/bus.h"
#include "pc/runtime.h"
#include "player/gus.h"
#include "player/sequencer.h"
#include "player/song.h"

int16_t StarY = -65;
int16_t FrameDivider = 0;
uint8_t ScrollerOn = 0;
uint8_t TextDone = 0;
uint8_t StarParked = 0;
uint8_t LogoDone = 0;
uint8_t LogoColumn = 0;
uint8_t AngleX = 0, AngleY = 0, AngleZ = 0;
int16_t StarScale = 150;

void IntroStartUp() {
  VgaInit();
  LogoDone = 0;
  LogoColumn = 0;
  StarParked = 0;
  StarY = -65;
  InitSnow();
  CheckSystem();
  LoadStar();
  SetMode13();
  InitPage();
  DrawToPage = 1;
  SetPalette(ShowPalette);
  StarScale = 150;
  AngleX = 0;
  AngleY = 0;
  AngleZ = 0;
  Randomize();
  InitScroller(GreetingText);
  GusDetect();  // without a card the show goes on silent
  GusInit();
  PlayerInit();
  LoadModule(ProgramPath());
  PlayerStart();
  SetGlobalVolume(10);
  ScrollerOn = 0;
  FrameDivider = 0;
  KeyboardIrqOff();
}

bool FramePass() {
  if (TextDone == 1 && StarParked == 0) {
    ++StarY;
    if (StarY == 100) StarParked = 1;
  }
  if (ScrollerOn == 1) DrawScroller(GreetingText);
  ++FrameDivider;
  if (FrameDivider == 3) {
    FrameDivider = 0;
    if (ScrollerOn == 0) {
      ++StarY;
      if (StarY == 45) ScrollerOn = 1;
    }
  }
  DrawStar();
  AngleX = static_cast<uint8_t>(AngleX + 1);
  AngleY = static_cast<uint8_t>(AngleY + 2);
  AngleZ = static_cast<uint8_t>(AngleZ + 2);
  DrawSnow();
  if (LogoDone == 1) StampLogo(LogoImage, 245, 10, 74, 34);
  WaitRetrace();
  ShowPage();
  if (LogoDone == 1) {
    if (TextDone == 1) {
      ClearPage();
    } else {
      ClearPageTop();
    }
  }
  EraseSnow();
  if (ScrollerOn == 0 && LogoDone == 0) LogoStage();
  MoveSnow();
  return In8(kKeyboardData) == kEscMake;
}

void ClosingSequence() {
  FadeOut();
  FreeStar();
  ClearPage();
  ShowPage();
  ClosingPicture();
  TextMode(LastMode());
  PlayerStop();
  UnloadModule();
  GusDone();
  ShowEndScreen(EndScreenImage);
}

void IntroMain() {
  IntroStartUp();
  while (!FramePass()) {
  }
  ClosingSequence();
}
