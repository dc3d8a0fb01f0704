// Shows pictures in a window at 4:3, sharply, by whole pixels or smoothly, letterboxed.
#include "host/sdl/presenter.h"

#include <SDL_syswm.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "host/common/star_icon.h"

namespace host {
namespace {

constexpr int kIconSize = 64;
constexpr int kTextWidth = 720;  // the text screen: 80 cells of 9 pixels

// True on an X display that no window manager runs on. There, a fullscreen request goes
// unanswered: the window keeps its size while SDL draws for the display's, and the picture
// is cropped.
bool WithoutWindowManager(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  Display* d = info.info.x11.display;
  const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", True);
  if (check == None) return true;
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  const int rc = XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, AnyPropertyType,
                                    &type, &format, &items, &after, &data);
  if (data) XFree(data);
  return rc != Success || items == 0;
#else
  (void)window;
  return false;
#endif
}

}  // namespace

Presenter::~Presenter() { Close(); }

bool Presenter::MakeRenderer() {
  if (renderer_) SDL_DestroyRenderer(renderer_);
  renderer_ = nullptr;
  if (!software_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_TARGETTEXTURE);
  if (!renderer_)
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE | SDL_RENDERER_TARGETTEXTURE);
  if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, 0);
  if (renderer_ && vsync_) SDL_RenderSetVSync(renderer_, 1);
  source_ = scaled_ = nullptr;  // the textures went with the old renderer
  source_w_ = source_h_ = scaled_w_ = scaled_h_ = 0;
  return renderer_ != nullptr;
}

bool Presenter::Open(bool fullscreen, ScaleMode mode) {
  if (window_) return true;
  mode_ = mode;
  // A 320x200 picture needs no graphics hardware: the software renderer starts at once
  // and costs least where OpenGL is itself emulated. SDL_RENDER_DRIVER picks another.
  software_ = SDL_getenv("SDL_RENDER_DRIVER") == nullptr;
  if (software_) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  window_ = SDL_CreateWindow("Snowstar", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 960, 720,
                             SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!window_) return false;
  std::vector<uint32_t> icon = StarIcon(kIconSize);
  if (SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(
          icon.data(), kIconSize, kIconSize, 32, kIconSize * 4, SDL_PIXELFORMAT_ARGB8888)) {
    SDL_SetWindowIcon(window_, s);
    SDL_FreeSurface(s);
  }
  MakeRenderer();
  if (fullscreen) ToggleFullscreen();
  return true;
}

void Presenter::ToggleFullscreen() {
  if (!window_) return;
  fullscreen_ = !fullscreen_;
  if (WithoutWindowManager(window_)) {
    // Fullscreen by hand: a borderless window over the whole display, and back.
    if (fullscreen_) {
      SDL_GetWindowPosition(window_, &windowed_.x, &windowed_.y);
      SDL_GetWindowSize(window_, &windowed_.w, &windowed_.h);
      SDL_Rect display{};
      SDL_GetDisplayBounds(std::max(0, SDL_GetWindowDisplayIndex(window_)), &display);
      SDL_SetWindowBordered(window_, SDL_FALSE);
      SDL_SetWindowPosition(window_, display.x, display.y);
      SDL_SetWindowSize(window_, display.w, display.h);
      SDL_RaiseWindow(window_);
    } else {
      SDL_SetWindowBordered(window_, SDL_TRUE);
      SDL_SetWindowSize(window_, windowed_.w, windowed_.h);
      SDL_SetWindowPosition(window_, windowed_.x, windowed_.y);
    }
  } else {
    SDL_SetWindowFullscreen(window_, fullscreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  }
  SDL_ShowCursor(fullscreen_ ? SDL_DISABLE : SDL_ENABLE);
  Resized();
}

void Presenter::Resized() {
  if (!window_ || !renderer_) return;
  // Without a window manager the window can change size with no word to the renderer,
  // which then keeps drawing into the old size: compare, and start it afresh if so.
  int ww = 0, wh = 0, rw = 0, rh = 0;
  SDL_GetWindowSizeInPixels(window_, &ww, &wh);
  SDL_GetRendererOutputSize(renderer_, &rw, &rh);
  if (ww != rw || wh != rh) MakeRenderer();
}

SDL_Rect PictureRect(int ww, int wh, int width, int height, ScaleMode mode) {
  if (mode == ScaleMode::Integer && width >= kTextWidth) {
    // Cells of 9x16 pixels shown at 4:3 would need columns of 4/3 window pixels: the text
    // screen keeps square whole-number pixels instead, k window pixels each way.
    int k = 1;
    while ((k + 1) * width <= ww && (k + 1) * height <= wh) ++k;
    return SDL_Rect{(ww - k * width) / 2, (wh - k * height) / 2, k * width, k * height};
  }
  int dw = ww, dh = ww * 3 / 4;
  if (dh > wh) {
    dh = wh;
    dw = wh * 4 / 3;
  }
  if (mode == ScaleMode::Integer) {
    // Whole window pixels per picture row: the largest k with k rows each that fits,
    // never below 1; the width follows from 4:3, its columns by the nearest pixel.
    int k = 1;
    while ((k + 1) * height <= wh && ((k + 1) * height * 4 + 1) / 3 <= ww) ++k;
    dh = k * height;
    dw = (dh * 4 + 1) / 3;
  }
  return SDL_Rect{(ww - dw) / 2, (wh - dh) / 2, dw, dh};
}

void Presenter::Show(const uint32_t* argb, int width, int height) {
  if (!renderer_) return;
  if (!source_ || source_w_ != width || source_h_ != height) {
    if (source_) SDL_DestroyTexture(source_);
    source_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                width, height);
    source_w_ = width;
    source_h_ = height;
    if (source_) {
      SDL_SetTextureScaleMode(
          source_, mode_ == ScaleMode::Smooth ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
    }
  }
  if (!source_) return;
  SDL_UpdateTexture(source_, nullptr, argb, width * 4);

  int ww = 0, wh = 0;
  SDL_GetRendererOutputSize(renderer_, &ww, &wh);
  const SDL_Rect dest = PictureRect(ww, wh, width, height, mode_);
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  if (mode_ != ScaleMode::Sharp) {
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, source_, nullptr, &dest);
    SDL_RenderPresent(renderer_);
    return;
  }
  // Sharp: nearest neighbour to an integer multiple, then linear to the 4:3 rectangle.
  const int kx = std::max(1, dest.w / width), ky = std::max(1, dest.h / height);
  const int sw = width * kx, sh = height * ky;
  if (!scaled_ || scaled_w_ != sw || scaled_h_ != sh) {
    if (scaled_) SDL_DestroyTexture(scaled_);
    scaled_ =
        SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, sw, sh);
    scaled_w_ = sw;
    scaled_h_ = sh;
    if (scaled_) SDL_SetTextureScaleMode(scaled_, SDL_ScaleModeLinear);
  }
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

int Presenter::RefreshRateHz() const {
  if (!window_) return 0;
  SDL_DisplayMode mode{};
  if (SDL_GetWindowDisplayMode(window_, &mode) == 0 && mode.refresh_rate > 0)
    return mode.refresh_rate;
  const int display = SDL_GetWindowDisplayIndex(window_);
  if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0) return mode.refresh_rate;
  return 0;
}

void Presenter::SetVsync(bool on) {
  vsync_ = on;
  if (renderer_) SDL_RenderSetVSync(renderer_, on ? 1 : 0);
}

void BlendArgb(const uint32_t* a, const uint32_t* b, uint32_t weight, uint32_t* out, size_t count) {
  const uint32_t wa = 256 - weight, wb = weight;
  for (size_t i = 0; i < count; ++i) {
    const uint32_t x = a[i], y = b[i];
    // Red and blue in one multiply, green in another; 8 bits of headroom each.
    const uint32_t rb = ((x & 0xFF00FFu) * wa + (y & 0xFF00FFu) * wb + 0x800080u) >> 8;
    const uint32_t g = ((x & 0x00FF00u) * wa + (y & 0x00FF00u) * wb + 0x008000u) >> 8;
    out[i] = 0xFF000000u | (rb & 0xFF00FFu) | (g & 0x00FF00u);
  }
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
