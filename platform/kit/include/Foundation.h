// Object model, timers, run loop, resource bundle and log call that the
// program's classes build on. Single-threaded: everything runs on the main thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using BOOL = bool;
constexpr BOOL YES = true;
constexpr BOOL NO = false;
using Boolean = unsigned char;  // 8-bit flag holding 0 or 1
using NSTimeInterval = double;  // seconds
using CGFloat = float;

struct CGPoint {
  CGFloat x = 0, y = 0;
};
struct CGSize {
  CGFloat width = 0, height = 0;
};
struct CGRect {
  CGPoint origin;
  CGSize size;
};
inline CGRect CGRectMake(CGFloat x, CGFloat y, CGFloat w, CGFloat h) { return {{x, y}, {w, h}}; }

class NSObject;
class NSCoder;

// A selector bound to its implementation: called with the receiver and one
// optional argument (the sender of an action; nullptr for timers).
using SEL = void (*)(NSObject* self, NSObject* arg);

// Class objects: a name, a zero-initialising allocator and, for views, the
// class of their backing layer. Registered by name for the interface loader.
struct Class {
  const char* name;
  NSObject* (*alloc)();
  const Class* (*layerClass)();  // nullptr for classes that are not views
};
void NSRegisterClass(const Class* cls);
const Class* NSClassFromString(std::string_view name);

// Reference-counted base object. A new object holds one reference; release()
// of the last one runs dealloc(), whose base implementation frees the memory.
class NSObject {
 public:
  NSObject() = default;
  NSObject(const NSObject&) = delete;
  NSObject& operator=(const NSObject&) = delete;

  NSObject* retain();
  void release();
  int retainCount() const { return refs_; }
  const Class* isa() const { return isa_; }
  void setIsa(const Class* cls) { isa_ = cls; }

  virtual NSObject* init() { return this; }
  // Interface loading: an outlet is set through its setter by name, an action
  // is looked up by name. Both answer false / nullptr for unknown names.
  virtual bool setValueForKey(std::string_view key, NSObject* value);
  virtual SEL selectorForName(std::string_view name) const;

 protected:
  virtual ~NSObject() = default;
  virtual void dealloc();  // base teardown: frees the object

 private:
  int refs_ = 1;
  const Class* isa_ = nullptr;
};

// Registers T under its name at static-initialisation time.
template <class T>
struct NSClassRegistration {
  Class cls;
  explicit NSClassRegistration(const char* name) {
    cls.name = name;
    cls.alloc = []() -> NSObject* {
      T* o = new T();
      o->setIsa(T::classObject());
      return o;
    };
    if constexpr (requires { T::layerClass(); }) cls.layerClass = &T::layerClass;
    else cls.layerClass = nullptr;
    NSRegisterClass(&cls);
  }
};
// Declares the class object accessor inside a class body; define it with
// PL_IMPLEMENT_CLASS in one source file.
#define PL_DECLARE_CLASS() static const Class* classObject()
#define PL_IMPLEMENT_CLASS(T)                          \
  static NSClassRegistration<T> T##_registration_(#T); \
  const Class* T::classObject() { return &T##_registration_.cls; }

class NSAutoreleasePool : public NSObject {
 public:
  NSAutoreleasePool* init() override { return this; }
};

// A set of objects; anyObject() is nullptr when empty.
class NSSet {
 public:
  NSSet() = default;
  explicit NSSet(std::vector<NSObject*> objects) : objects_(std::move(objects)) {}
  NSObject* anyObject() const { return objects_.empty() ? nullptr : objects_.front(); }
  size_t count() const { return objects_.size(); }
  const std::vector<NSObject*>& allObjects() const { return objects_; }

 private:
  std::vector<NSObject*> objects_;
};

// Repeating or one-shot timer on the main run loop. The run loop keeps a
// scheduled timer alive until it is invalidated; the timer holds a strong
// reference to its target until then. The first call comes one period after
// the timer was made.
class NSTimer : public NSObject {
 public:
  static NSTimer* scheduledTimerWithTimeInterval(NSTimeInterval interval, NSObject* target, SEL selector,
                                                 NSObject* userInfo, BOOL repeats);
  void invalidate();
  BOOL isValid() const { return target_ != nullptr; }
  NSTimeInterval timeInterval() const { return interval_; }
  NSTimeInterval fireDate() const { return fireDate_; }  // on the run loop's clock

 private:
  friend class NSRunLoop;
  NSTimeInterval interval_ = 0;
  NSTimeInterval fireDate_ = 0;
  NSObject* target_ = nullptr;
  SEL selector_ = nullptr;
  NSObject* userInfo_ = nullptr;
  bool repeats_ = false;
  uint64_t order_ = 0;
};

// The main thread's run loop and its clock. The clock is either the real
// monotonic clock or a virtual clock that moves only when told (headless runs
// and tests), which makes every timer test exact.
class NSRunLoop {
 public:
  static NSRunLoop* mainRunLoop();
  NSTimeInterval now() const;
  void useVirtualClock(NSTimeInterval start = 0);  // switch to a virtual clock
  // Switch to the real clock, read through `read` instead of the monotonic
  // clock when given: tests of a late loop then choose how late it is.
  void useRealClock(NSTimeInterval (*read)() = nullptr);
  bool isVirtual() const;
  // Virtual clock: moves time forward by `seconds`, firing every timer that
  // falls due on the way, in order of fire date.
  void advance(NSTimeInterval seconds);
  // Fires the timers due at now(); answers the time of the next one (or
  // +infinity when none is scheduled).
  NSTimeInterval fireDueTimers();
  // Real clock: timers due within `seconds` from now count as due now. A loop
  // woken once a display frame (a browser's) sets half a frame, so that a
  // timer of the frame's period fires every frame, not every other one when
  // its ticks fall just after the frames.
  void setEarlyFiring(NSTimeInterval seconds);
  size_t scheduledTimerCount() const;
  void addTimer(NSTimer* timer);     // takes a reference
  void removeTimer(NSTimer* timer);  // drops it (after the current callback)
  void removeAllTimers();

 private:
  void shiftTimers(NSTimeInterval shift);
};

// The application's resource bundle: a folder of resource files.
class NSBundle {
 public:
  static NSBundle* mainBundle();
  // Full file-system path of resource `name`.`type` (a relative bundle path is
  // taken from the current folder), or nothing when the bundle holds no such file.
  std::optional<std::string> pathForResource(std::string_view name, std::string_view type) const;
  const std::string& bundlePath() const { return path_; }
  void setBundlePath(std::string path) { path_ = std::move(path); }

 private:
  std::string path_;
};

// The log call: one line on standard error, with a timestamp and the
// program's name and process id before the message.
void NSLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The lock that atomic property accessors take around a whole-value copy.
#include <mutex>
std::mutex& NSPropertyLock(const void* address);

// Minimal value dictionary, enough for a layer's drawable properties.
#include <map>
#include <variant>
class NSDictionary {
 public:
  using Value = std::variant<bool, std::string>;
  // Objects and keys alternate, object first, as the platform's variadic
  // constructor takes them.
  static NSDictionary dictionaryWithObjectsAndKeys(
      std::initializer_list<std::pair<Value, std::string>> objectsAndKeys) {
    NSDictionary d;
    for (const auto& [object, key] : objectsAndKeys) d.entries_[key] = object;
    return d;
  }
  const Value* objectForKey(const std::string& key) const {
    auto it = entries_.find(key);
    return it == entries_.end() ? nullptr : &it->second;
  }

 private:
  std::map<std::string, Value> entries_;
};
struct NSNumber {
  static NSDictionary::Value numberWithBool(BOOL value) { return value; }
};

// `[T alloc]`: a zeroed instance of a registered class, holding one reference.
template <class T>
T* NSAlloc() {
  return static_cast<T*>(T::classObject()->alloc());
}
