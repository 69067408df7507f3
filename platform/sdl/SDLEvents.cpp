// SDL events to platform input events.
#include "SDLEvents.h"

#include <algorithm>
#include <cmath>

namespace {

PLInputEvent makeEvent(PLInputEvent::Kind kind, double now) {
  PLInputEvent e;
  e.kind = kind;
  e.timestamp = now;
  return e;
}

PLInputEvent makeTouch(PLInputEvent::Kind kind, long id, float x, float y, double now) {
  PLInputEvent e = makeEvent(kind, now);
  e.touchId = id;
  e.x = x;
  e.y = y;
  return e;
}

unsigned modifiersOf(Uint16 mod) {
  return (mod & KMOD_SHIFT ? PLModShift : 0u) | (mod & KMOD_CTRL ? PLModControl : 0u) |
         (mod & KMOD_ALT ? PLModAlt : 0u) | (mod & KMOD_GUI ? PLModSuper : 0u);
}

PLKey keyFor(SDL_Keycode key) {
  // SDL's codes of letters and digits are their lower-case characters, as ours are.
  if ((key >= SDLK_a && key <= SDLK_z) || (key >= SDLK_0 && key <= SDLK_9)) return PLKey(key);
  if (key >= SDLK_F1 && key <= SDLK_F12) return PLKey(PLKeyF1 + (key - SDLK_F1));
  switch (key) {
    case SDLK_ESCAPE:
      return PLKeyEscape;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      return PLKeyReturn;
    case SDLK_TAB:
      return PLKeyTab;
    case SDLK_SPACE:
      return PLKeySpace;
    case SDLK_BACKSPACE:
      return PLKeyBackspace;
    case SDLK_INSERT:
      return PLKeyInsert;
    case SDLK_DELETE:
      return PLKeyDelete;
    case SDLK_LEFT:
      return PLKeyLeft;
    case SDLK_RIGHT:
      return PLKeyRight;
    case SDLK_UP:
      return PLKeyUp;
    case SDLK_DOWN:
      return PLKeyDown;
    case SDLK_HOME:
      return PLKeyHome;
    case SDLK_END:
      return PLKeyEnd;
    case SDLK_PAGEUP:
      return PLKeyPageUp;
    case SDLK_PAGEDOWN:
      return PLKeyPageDown;
    // '+' shares its key with '=' on most layouts.
    case SDLK_PLUS:
    case SDLK_EQUALS:
    case SDLK_KP_PLUS:
      return PLKeyPlus;
    case SDLK_MINUS:
    case SDLK_KP_MINUS:
      return PLKeyMinus;
    default:
      return PLKeyNone;
  }
}

// Finger ids start at 1: the mouse is touch 0, and SDL may number fingers from 0.
long touchIdForFinger(SDL_FingerID finger) { return static_cast<long>(finger) + 1; }

}  // namespace

PLSDLEventTranslator::PLSDLEventTranslator(int zoom, int widthPoints, int heightPoints)
    : zoom_(std::max(zoom, 1)), width_(widthPoints), height_(heightPoints) {}

void PLSDLEventTranslator::translate(const SDL_Event& event, double now, std::vector<PLInputEvent>& out) {
  const float scale = 1.0f / static_cast<float>(zoom_);
  switch (event.type) {
    case SDL_QUIT:
      out.push_back(makeEvent(PLInputEvent::Quit, now));
      return;
    case SDL_WINDOWEVENT:
      translateWindowEvent(event.window, now, out);
      return;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      const PLKey key = keyFor(event.key.keysym.sym);
      if (key == PLKeyNone) return;
      PLInputEvent e = makeEvent(PLInputEvent::Key, now);
      e.key = key;
      e.keyDown = event.type == SDL_KEYDOWN;
      e.repeat = event.key.repeat != 0;
      e.modifiers = modifiersOf(event.key.keysym.mod);
      out.push_back(e);
      return;
    }
    // The mouse is touch 0; SDL's copies of touches as mouse events are dropped
    // because the finger events already carry them.
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      const SDL_MouseButtonEvent& b = event.button;
      if (b.which == SDL_TOUCH_MOUSEID || b.button != SDL_BUTTON_LEFT) return;
      const bool press = event.type == SDL_MOUSEBUTTONDOWN;
      const float x = b.x * scale, y = b.y * scale;
      const bool known = std::any_of(down_.begin(), down_.end(), [](const ActiveTouch& t) { return t.id == 0; });
      const int taps = press && !known ? mouseTaps_.down(b.timestamp / 1000.0, x, y) : 1;
      touch(press ? PLInputEvent::TouchDown : PLInputEvent::TouchUp, 0, x, y, taps, now, out);
      return;
    }
    case SDL_MOUSEWHEEL: {
      const SDL_MouseWheelEvent& w = event.wheel;
      if (w.which == SDL_TOUCH_MOUSEID) return;
      float steps = w.preciseY;
      if (w.direction == SDL_MOUSEWHEEL_FLIPPED) steps = -steps;
      if (steps == 0) return;  // a sideways turn
      PLInputEvent e = makeEvent(PLInputEvent::Wheel, now);
      e.steps = steps;
      e.x = static_cast<float>(w.mouseX) * scale;
      e.y = static_cast<float>(w.mouseY) * scale;
      out.push_back(e);
      return;
    }
    case SDL_DROPFILE: {
      if (!event.drop.file) return;
      PLInputEvent e = makeEvent(PLInputEvent::Drop, now);
      e.path = event.drop.file;
      out.push_back(e);
      return;
    }
    case SDL_MOUSEMOTION: {
      const SDL_MouseMotionEvent& m = event.motion;
      if (m.which == SDL_TOUCH_MOUSEID) return;
      // With the button up the mouse is no touch, only a pointer to read under.
      if (std::none_of(down_.begin(), down_.end(), [](const ActiveTouch& t) { return t.id == 0; })) {
        out.push_back(makeTouch(PLInputEvent::PointerMove, 0, m.x * scale, m.y * scale, now));
        return;
      }
      touch(PLInputEvent::TouchMove, 0, m.x * scale, m.y * scale, 1, now, out);
      return;
    }
    // Fingers: SDL's copies of mouse input as touches are dropped likewise.
    // SDL gives their points as parts (0 to 1) of the window.
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP: {
      const SDL_TouchFingerEvent& f = event.tfinger;
      if (f.touchId == SDL_MOUSE_TOUCHID) return;
      const float x = f.x * static_cast<float>(width_), y = f.y * static_cast<float>(height_);
      const auto phase = event.type == SDL_FINGERDOWN ? PLTwoFingers::Down
                         : event.type == SDL_FINGERUP ? PLTwoFingers::Up
                                                      : PLTwoFingers::Move;
      // Taps are counted on SDL's clock, when the finger came; the events
      // carry the run loop's.
      const size_t first = out.size();
      fingers_.feed(phase, touchIdForFinger(f.fingerId), x, y, f.timestamp / 1000.0, out);
      for (size_t i = first; i < out.size(); ++i) out[i].timestamp = now;
      return;
    }
    default:
      return;
  }
}

void PLSDLEventTranslator::translateWindowEvent(const SDL_WindowEvent& e, double now, std::vector<PLInputEvent>& out) {
  switch (e.event) {
    case SDL_WINDOWEVENT_SIZE_CHANGED: {
      const int w = std::max(e.data1 / zoom_, 1), h = std::max(e.data2 / zoom_, 1);
      if (w == width_ && h == height_) return;
      width_ = w;
      height_ = h;
      PLInputEvent r = makeEvent(PLInputEvent::Resized, now);
      r.x = static_cast<float>(w);
      r.y = static_cast<float>(h);
      out.push_back(r);
      return;
    }
    case SDL_WINDOWEVENT_LEAVE:
      // Nothing is under the pointer once it has left.
      out.push_back(makeTouch(PLInputEvent::PointerMove, 0, -1, -1, now));
      return;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
    case SDL_WINDOWEVENT_RESTORED:
      setActive(true, now, out);
      return;
    case SDL_WINDOWEVENT_FOCUS_LOST:
    case SDL_WINDOWEVENT_MINIMIZED:
      setActive(false, now, out);
      return;
    default:
      return;
  }
}

// Focus changes come in pairs (focus lost and minimised); the program hears one.
void PLSDLEventTranslator::setActive(bool active, double now, std::vector<PLInputEvent>& out) {
  if (active == active_) return;
  active_ = active;
  if (!active) {
    // A touch in progress will not see its end once the window is gone.
    for (const ActiveTouch& t : down_) {
      PLInputEvent cancel = makeTouch(PLInputEvent::TouchCancel, t.id, t.x, t.y, now);
      cancel.tapCount = t.tapCount;
      out.push_back(cancel);
    }
    down_.clear();
    fingers_.cancelAll(now, out);
  }
  out.push_back(makeEvent(active ? PLInputEvent::FocusGained : PLInputEvent::FocusLost, now));
}

// Keeps each touch's down / move / up in order: a move or up of a touch that is
// not down, or a second down of one that is, says nothing.
void PLSDLEventTranslator::touch(PLInputEvent::Kind kind, long id, float x, float y, int tapCount, double now,
                                 std::vector<PLInputEvent>& out) {
  const auto it = std::find_if(down_.begin(), down_.end(), [id](const ActiveTouch& t) { return t.id == id; });
  if ((kind == PLInputEvent::TouchDown) == (it != down_.end())) return;
  PLInputEvent e = makeTouch(kind, id, x, y, now);
  // The touch keeps the tap count of its touch-down until it ends.
  if (kind == PLInputEvent::TouchDown) {
    e.tapCount = tapCount;
    down_.push_back({id, x, y, tapCount});
  } else {
    e.tapCount = it->tapCount;
    if (kind == PLInputEvent::TouchUp) down_.erase(it);
    else it->x = x, it->y = y;
  }
  out.push_back(e);
}
