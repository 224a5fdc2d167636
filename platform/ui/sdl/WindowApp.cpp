#include "platform/ui/sdl/WindowApp.h"

#include <SDL.h>
#include <cairo.h>

#include <cstdlib>
#include <cstring>

#include "platform/base/Log.h"
#include "platform/runloop/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/PngRenderer.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextInput.h"
#include "platform/ui/Utf16.h"
#include "platform/ui/Window.h"

namespace zuvo::platform::ui::sdl {
namespace {

// Seconds. An SDL event arriving during a slice waits for its end, so a longer slice makes input
// lag.
constexpr double kRunLoopSlice = 0.01;

class Host final : public WindowHost {
public:
  Host(Application& app, const WindowOptions& options) : app_(app), options_(options) {}
  ~Host() override { close(); }

  // On failure the resources made so far stay in their members, and the destructor's close()
  // releases them.
  bool open() {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
      logError("ui", std::string("cannot open the display: ") + SDL_GetError());
      return false;
    }
    videoUp_ = true;
    Size s = app_.screenSize();
    // A scale of zero or less becomes 1, since toPoints() divides by it. A 320 by 480 screen at
    // scale 2 gives a window of 640 by 960 pixels.
    scale_ = std::max(1, options_.scale);
    width_ = static_cast<int>(s.width) * scale_;
    height_ = static_cast<int>(s.height) * scale_;
    window_ = SDL_CreateWindow(options_.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width_, height_,
                               SDL_WINDOW_SHOWN);
    if (!window_) return fail("cannot create the window");
    renderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer_) return fail("cannot create a renderer");
    // ARGB8888 and cairo's ARGB32 both keep a pixel in one native-endian 32-bit word with alpha on
    // top, so present() can copy the surface without converting it. Change the two formats
    // together.
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width_, height_);
    if (!texture_) return fail("cannot create the texture");
    surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width_, height_);
    if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) return fail("cannot create the drawing surface");
    SDL_StartTextInput();
    return true;
  }

  int run() {
    RunLoop& loop = RunLoop::main();
    while (running_) {
      SDL_Event e;
      while (SDL_PollEvent(&e)) handle(e);
      if (!running_) break;
      loop.runFor(kRunLoopSlice);
      if (options_.keepRunning && !options_.keepRunning()) break;
      // Layout comes before the generation check, so views moved by it are drawn in this pass.
      if (Window* w = app_.keyWindow()) w->layoutIfNeeded();
      if (View::changeGeneration() != drawnGeneration_ || exposed_) present();
    }
    return 0;
  }

  std::uint32_t sdlWindowId() const override { return window_ ? SDL_GetWindowID(window_) : 0; }
  int framesPresented() const override { return frames_; }
  void quit() override { running_ = false; }

  bool saveScreenshot(const std::filesystem::path& path) const override {
    // The surface keeps its pixels between frames, so this works at any time after a frame was
    // drawn.
    return surface_ && cairo_surface_write_to_png(surface_, path.c_str()) == CAIRO_STATUS_SUCCESS;
  }

  void pushClick(Point p) override {
    for (Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
      SDL_Event e{};
      e.type = type;
      e.button.windowID = sdlWindowId();
      e.button.button = SDL_BUTTON_LEFT;
      e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
      e.button.clicks = 1;
      // toPoints() undoes this scaling: at scale 2, x = 10.5 is queued as pixel 21 and read back
      // as 10.5. Fractions of a pixel are cut off.
      e.button.x = static_cast<Sint32>(p.x * scale_);
      e.button.y = static_cast<Sint32>(p.y * scale_);
      SDL_PushEvent(&e);
    }
  }

  void pushKey(Key key) override {
    SDL_Keycode keycode = key == Key::Tab         ? SDLK_TAB
                          : key == Key::Return    ? SDLK_RETURN
                          : key == Key::Backspace ? SDLK_BACKSPACE
                                                  : SDLK_ESCAPE;
    for (Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {
      SDL_Event e{};
      e.type = type;
      e.key.windowID = sdlWindowId();
      e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
      e.key.keysym.sym = keycode;
      SDL_PushEvent(&e);
    }
  }

  void pushText(const std::string& text) override {
    // An event carries up to 31 bytes; longer text goes in pieces cut between code points.
    std::string piece;
    auto flush = [&] {
      if (piece.empty()) return;
      SDL_Event e{};
      e.type = SDL_TEXTINPUT;
      e.text.windowID = sdlWindowId();
      std::memcpy(e.text.text, piece.data(), piece.size());
      SDL_PushEvent(&e);
      piece.clear();
    };
    for (auto& ch : splitCodePoints(text)) {
      // The comparison keeps one byte for the terminating zero, which the zeroed event supplies.
      // With 30 bytes held, a two-byte character would make 32, so the piece is sent first.
      if (piece.size() + ch.size() >= sizeof(SDL_TextInputEvent::text)) flush();
      piece += ch;
    }
    flush();
  }

private:
  bool fail(const char* what) {
    logError("ui", std::string(what) + ": " + SDL_GetError());
    return false;
  }

  void close() {
    // Released in reverse order of creation, because the texture belongs to the renderer and the
    // renderer to the window. Each pointer is cleared so that a second call skips it.
    if (surface_) cairo_surface_destroy(surface_);
    surface_ = nullptr;
    if (texture_) SDL_DestroyTexture(texture_);
    texture_ = nullptr;
    if (renderer_) SDL_DestroyRenderer(renderer_);
    renderer_ = nullptr;
    if (window_) {
      SDL_StopTextInput();
      SDL_DestroyWindow(window_);
    }
    window_ = nullptr;
    if (videoUp_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    videoUp_ = false;
    // With nothing else of SDL in use, shut it down fully (it keeps a bus connection otherwise).
    if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
  }

  Point toPoints(int x, int y) const { return {static_cast<double>(x) / scale_, static_cast<double>(y) / scale_}; }

  // The text view the keyboard types into (none while a presented screen covers it).
  TextInput* focusedInput() const {
    Window* w = app_.keyWindow();
    return w ? w->activeTextInput() : nullptr;
  }

  void handle(const SDL_Event& e) {
    Window* w = app_.keyWindow();
    switch (e.type) {
      case SDL_QUIT: running_ = false; break;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SHOWN) exposed_ = true;
        if (e.window.event == SDL_WINDOWEVENT_MINIMIZED) app_.setApplicationState(ApplicationState::Background);
        if (e.window.event == SDL_WINDOWEVENT_RESTORED) app_.setApplicationState(ApplicationState::Active);
        break;
      case SDL_MOUSEBUTTONDOWN:
        if (w && e.button.button == SDL_BUTTON_LEFT) w->pointerDown(toPoints(e.button.x, e.button.y));
        break;
      case SDL_MOUSEMOTION:
        if (w && (e.motion.state & SDL_BUTTON_LMASK)) w->pointerMoved(toPoints(e.motion.x, e.motion.y));
        break;
      case SDL_MOUSEBUTTONUP:
        if (w && e.button.button == SDL_BUTTON_LEFT) w->pointerUp(toPoints(e.button.x, e.button.y));
        break;
      case SDL_MOUSEWHEEL: {
        if (!w) break;
        int mx = 0, my = 0;
        SDL_GetMouseState(&mx, &my);
        for (View* v = w->hitTest(toPoints(mx, my)); v; v = v->superview()) {
          if (auto* s = dynamic_cast<ScrollView*>(v)) {
            s->userScrollBy(0, -e.wheel.y * 40.0);
            break;
          }
        }
        break;
      }
      case SDL_TEXTINPUT:
        if (auto* input = focusedInput()) {
          auto keep = input->shared_from_this();
          for (auto& ch : splitCodePoints(e.text.text)) input->userInsert(ch);
        }
        break;
      case SDL_KEYDOWN: {
        if (w && e.key.keysym.sym == SDLK_TAB) {
          w->focusNextTextInput();
          break;
        }
        TextInput* input = focusedInput();
        if (!input) break;
        auto keep = input->shared_from_this();
        SDL_Keycode k = e.key.keysym.sym;
        if (k == SDLK_BACKSPACE) {
          input->userDeleteBackward();
        } else if (k == SDLK_RETURN || k == SDLK_KP_ENTER) {
          input->userReturn();
        } else if (k == SDLK_ESCAPE) {
          input->resignFirstResponder();
        } else if (k == SDLK_v && (e.key.keysym.mod & KMOD_CTRL)) {
          if (char* clip = SDL_GetClipboardText()) {
            input->userReplace(input->selectedRange(), clip);
            SDL_free(clip);
          }
        }
        break;
      }
      default: break;
    }
  }

  void present() {
    exposed_ = false;
    cairo_t* cr = cairo_create(surface_);
    cairo_set_source_rgb(cr, 0, 0, 0);
    // Opaque black covers the previous frame, which would otherwise show through wherever the
    // window draws nothing.
    cairo_paint(cr);
    if (Window* w = app_.keyWindow()) PngRenderer::drawInto(cr, *w, scale_);
    cairo_destroy(cr);
    // Cairo requires a flush before the pixels are read directly, or pending drawing may be absent
    // from the data.
    cairo_surface_flush(surface_);
    // Read after drawing, so changes counted during drawing do not cause another frame, while
    // changes made later by afterFrame do.
    drawnGeneration_ = View::changeGeneration();
    SDL_UpdateTexture(texture_, nullptr, cairo_image_surface_get_data(surface_),
                      cairo_image_surface_get_stride(surface_));
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
    SDL_RenderPresent(renderer_);
    ++frames_;
    if (options_.afterFrame) options_.afterFrame(*this);
  }

  Application& app_;
  WindowOptions options_;
  bool videoUp_ = false;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  cairo_surface_t* surface_ = nullptr;
  int scale_ = 1;
  int width_ = 0;
  int height_ = 0;
  bool running_ = true;
  // Starts true so that the first pass draws whatever the generation is.
  bool exposed_ = true;
  std::uint64_t drawnGeneration_ = 0;
  int frames_ = 0;
};

}  // namespace

bool displayAvailable() {
  // With neither variable set the answer is no, without starting SDL at all.
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) return false;
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
  // SDL counts subsystem users, so this undoes only the call above; the full shutdown follows only
  // if no other part of SDL is in use.
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
  return true;
}

int runWindowApp(Application& app, const WindowOptions& options) {
  Host host(app, options);
  // Whether opening fails or the loop ends, the Host destructor closes everything on return.
  if (!host.open()) return 1;
  return host.run();
}

}  // namespace zuvo::platform::ui::sdl
