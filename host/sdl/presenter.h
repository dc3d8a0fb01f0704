// Shows 0xAARRGGBB pictures in a window at 4:3, sharply scaled and letterboxed.
#pragma once
#include <SDL.h>
#include <cstdint>

namespace host {

class Presenter {
 public:
  Presenter() = default;
  Presenter(const Presenter&) = delete;
  Presenter& operator=(const Presenter&) = delete;
  ~Presenter();

  // Opens the resizable window titled "Snowstar". False when no window can be made.
  bool Open();
  bool IsOpen() const { return window_ != nullptr; }
  void ToggleFullscreen();
  // Nearest-neighbour to an integer multiple, then linear to the largest 4:3 rectangle.
  void Show(const uint32_t* argb, int width, int height);
  void Close();

 private:
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* source_ = nullptr;
  SDL_Texture* scaled_ = nullptr;
  int source_w_ = 0, source_h_ = 0, scaled_w_ = 0, scaled_h_ = 0;
  bool fullscreen_ = false;
};

// Palette indices through a 6-bit DAC palette to 0xFFRRGGBB, (v << 2) | (v >> 4) a component.
void IndexedToArgb(const uint8_t* pixels, const uint8_t* palette, uint32_t* out, int count);

}  // namespace host
