// Shows pictures in a window at 4:3, scaled sharply, by whole pixels or smoothly, letterboxed.
#pragma once
#include <SDL.h>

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
  ScaleMode mode_ = ScaleMode::Sharp;
};

// Palette indices through a 6-bit DAC palette to 0xFFRRGGBB, (v << 2) | (v >> 4) a component.
void IndexedToArgb(const uint8_t* pixels, const uint8_t* palette, uint32_t* out, int count);

// The destination rectangle of a width x height picture in a ww x wh window: the largest
// 4:3 rectangle for sharp and smooth; for integer, whole window pixels per picture pixel
// across and down, as near the 4:3 shape as whole pixels allow. Centred (and wider than
// the window when even 1x1 does not fit).
SDL_Rect PictureRect(int ww, int wh, int width, int height, ScaleMode mode);

}  // namespace host
