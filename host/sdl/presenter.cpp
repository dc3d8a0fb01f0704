// Shows pictures in a window at 4:3, sharply scaled and letterboxed.
#include "host/sdl/presenter.h"

#include <algorithm>

namespace host {

Presenter::~Presenter() { Close(); }

bool Presenter::Open() {
  if (window_) return true;
  // A 320x200 picture needs no graphics hardware: the software renderer starts at once
  // and costs least where OpenGL is itself emulated. SDL_RENDER_DRIVER picks another.
  const bool software = SDL_getenv("SDL_RENDER_DRIVER") == nullptr;
  if (software) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  window_ = SDL_CreateWindow("Snowstar", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 960, 720,
                             SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!window_) return false;
  if (!software) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_TARGETTEXTURE);
  if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE | SDL_RENDERER_TARGETTEXTURE);
  if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, 0);
  return true;
}

void Presenter::ToggleFullscreen() {
  if (!window_) return;
  fullscreen_ = !fullscreen_;
  SDL_SetWindowFullscreen(window_, fullscreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
}

void Presenter::Show(const uint32_t* argb, int width, int height) {
  if (!renderer_) return;
  if (!source_ || source_w_ != width || source_h_ != height) {
    if (source_) SDL_DestroyTexture(source_);
    source_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                width, height);
    source_w_ = width;
    source_h_ = height;
    if (source_) SDL_SetTextureScaleMode(source_, SDL_ScaleModeNearest);
  }
  if (!source_) return;
  SDL_UpdateTexture(source_, nullptr, argb, width * 4);

  int ww = 0, wh = 0;
  SDL_GetRendererOutputSize(renderer_, &ww, &wh);
  int dw = ww, dh = ww * 3 / 4;
  if (dh > wh) {
    dh = wh;
    dw = wh * 4 / 3;
  }
  const SDL_Rect dest{(ww - dw) / 2, (wh - dh) / 2, dw, dh};

  const int kx = std::max(1, dw / width), ky = std::max(1, dh / height);
  const int sw = width * kx, sh = height * ky;
  if (!scaled_ || scaled_w_ != sw || scaled_h_ != sh) {
    if (scaled_) SDL_DestroyTexture(scaled_);
    scaled_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, sw, sh);
    scaled_w_ = sw;
    scaled_h_ = sh;
    if (scaled_) SDL_SetTextureScaleMode(scaled_, SDL_ScaleModeLinear);
  }
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  if (scaled_ && SDL_SetRenderTarget(renderer_, scaled_) == 0) {
    SDL_RenderCopy(renderer_, source_, nullptr, nullptr);
    SDL_SetRenderTarget(renderer_, nullptr);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, scaled_, nullptr, &dest);
  } else {
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, source_, nullptr, &dest);
  }
  SDL_RenderPresent(renderer_);
}

void Presenter::Close() {
  if (scaled_) SDL_DestroyTexture(scaled_);
  if (source_) SDL_DestroyTexture(source_);
  scaled_ = source_ = nullptr;
  if (renderer_) SDL_DestroyRenderer(renderer_);
  renderer_ = nullptr;
  if (window_) SDL_DestroyWindow(window_);
  window_ = nullptr;
}

void IndexedToArgb(const uint8_t* pixels, const uint8_t* palette, uint32_t* out, int count) {
  uint32_t lut[256];
  for (int i = 0; i < 256; ++i) {
    uint32_t rgb = 0xFF000000u;
    for (int c = 0; c < 3; ++c) {
      const uint32_t v = palette[i * 3 + c] & 63;
      rgb |= ((v << 2) | (v >> 4)) << (16 - 8 * c);
    }
    lut[i] = rgb;
  }
  for (int i = 0; i < count; ++i) out[i] = lut[pixels[i]];
}

}  // namespace host
