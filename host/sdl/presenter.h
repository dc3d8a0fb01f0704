// Shows pictures in a window at 4:3, scaled sharply, by whole pixels or smoothly, letterboxed.
#pragma once
#include <SDL.h>

#include <cstddef>
#include <cstdint>

#include "host/sdl/desktop_options.h"

namespace host {

class Presenter {
 public:
  Presenter() = default;
  Presenter(const Presenter&) = delete;
  Presenter& operator=(const Presenter&) = delete;
  ~Presenter();

  // Opens the resizable window titled "Snowstar" with the show's icon. False when no
  // window can be made (SDL_GetError says why).
  bool Open(bool fullscreen, ScaleMode mode);
  bool IsOpen() const { return window_ != nullptr; }
  // Fullscreen on the desktop's resolution and back; the pointer is hidden in fullscreen.
  void ToggleFullscreen();
  // The window's size changed: the next picture is drawn for the new size.
  void Resized();
  void Show(const uint32_t* argb, int width, int height);
  void Close();
  // The refresh rate of the display the window is on, in Hz (0: unknown).
  int RefreshRateHz() const;
  // Whether a present waits for the display's refresh (where the renderer can).
  void SetVsync(bool on);

 private:
  bool MakeRenderer();
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* source_ = nullptr;
  SDL_Texture* scaled_ = nullptr;
  int source_w_ = 0, source_h_ = 0, scaled_w_ = 0, scaled_h_ = 0;
  bool fullscreen_ = false;
  SDL_Rect windowed_{0, 0, 960, 720};  // where the window was before fullscreen by hand
  bool software_ = true;
  bool vsync_ = false;
  ScaleMode mode_ = ScaleMode::Sharp;
};

// Palette indices through a 6-bit DAC palette to 0xFFRRGGBB, (v << 2) | (v >> 4) a component.
void IndexedToArgb(const uint8_t* pixels, const uint8_t* palette, uint32_t* out, int count);

// Where a picture of width x height goes in a ww x wh window, at 4:3: the largest
// rectangle that fits for sharp and smooth; for integer, the largest whose height is a
// whole number of window pixels per picture row, its width 4/3 of that height (rounded),
// e.g. 1600x1200 (5x6 a pixel) or 1067x800 for 320x200. The text screen (720 columns) at
// integer scale is drawn at the same whole number both ways (720x400 in 960x720), so
// every letter keeps its pixel columns. Centred (and larger than the window when not even
// one window pixel a row fits).
SDL_Rect PictureRect(int ww, int wh, int width, int height, ScaleMode mode);

// out = a mixed with b, b at weight/256, each colour component rounded to nearest.
void BlendArgb(const uint32_t* a, const uint32_t* b, uint32_t weight, uint32_t* out, size_t count);

}  // namespace host
