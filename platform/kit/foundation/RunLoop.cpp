// Timers and the main run loop's clock.
//
// A timer's fire dates are kept as anchor + ticks * interval rather than by
// adding the period again and again, so that on the virtual clock the n-th
// tick of a 1/60 s timer lands exactly where a test expects it.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <vector>

#include "Foundation.h"

namespace {

// Fire dates this close to the limit count as due on the virtual clock, so
// that waits summed in decimal steps (0.1 + 0.1 + ...) still reach them.
constexpr double kVirtualSlack = 1e-9;
// The shortest period a timer may have; shorter ones are raised to it.
constexpr double kMinimumInterval = 0.0001;

struct TimerEntry {
  NSTimer* timer;  // the run loop's reference
  double anchor;   // time the timer was made
  uint64_t ticks;  // fireDate == anchor + ticks * interval
};

struct LoopState {
  bool virtualClock = false;
  double virtualNow = 0;
  double early = 0;                         // see setEarlyFiring
  NSTimeInterval (*readClock)() = nullptr;  // the real clock's source; null: the monotonic clock
  uint64_t nextOrder = 0;
  std::vector<TimerEntry> timers;
};

LoopState& loop() {
  static LoopState state;
  return state;
}

double realNow() {
  if (loop().readClock) return loop().readClock();
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

TimerEntry* findEntry(NSTimer* timer) {
  for (TimerEntry& e : loop().timers)
    if (e.timer == timer) return &e;
  return nullptr;
}

// Puts a timer on the loop; the timer's order_ is already set.
void addEntry(NSTimer* timer, double anchor) {
  if (findEntry(timer)) return;
  loop().timers.push_back({static_cast<NSTimer*>(timer->retain()), anchor, 1});
}

}  // namespace

NSTimer* NSTimer::scheduledTimerWithTimeInterval(NSTimeInterval interval, NSObject* target, SEL selector,
                                                 NSObject* userInfo, BOOL repeats) {
  if (target == nullptr || selector == nullptr) {
    NSLog("a timer needs a target and a selector; none was scheduled");
    return nullptr;
  }
  auto* timer = new NSTimer();
  timer->interval_ = std::isfinite(interval) && interval > kMinimumInterval ? interval : kMinimumInterval;
  timer->target_ = target->retain();
  timer->selector_ = selector;
  timer->userInfo_ = userInfo ? userInfo->retain() : nullptr;
  timer->repeats_ = repeats;
  double now = NSRunLoop::mainRunLoop()->now();
  timer->fireDate_ = now + timer->interval_;
  timer->order_ = loop().nextOrder++;
  addEntry(timer, now);
  timer->release();  // the run loop's reference keeps it
  return timer;
}

void NSTimer::invalidate() {
  if (!isValid()) return;
  NSObject* target = target_;
  NSObject* info = userInfo_;
  target_ = nullptr;
  userInfo_ = nullptr;
  selector_ = nullptr;
  // Dropping the target or the run loop's reference may free objects whose
  // teardown invalidates further timers; keep this one alive until done.
  retain();
  NSRunLoop::mainRunLoop()->removeTimer(this);
  if (info) info->release();
  target->release();
  release();
}

NSRunLoop* NSRunLoop::mainRunLoop() {
  static NSRunLoop runLoop;
  return &runLoop;
}

NSTimeInterval NSRunLoop::now() const {
  const LoopState& s = loop();
  return s.virtualClock ? s.virtualNow : realNow();
}

void NSRunLoop::useVirtualClock(NSTimeInterval start) {
  LoopState& s = loop();
  shiftTimers(start - now());
  s.virtualClock = true;
  s.virtualNow = start;
}

// Timers already scheduled keep their distance from now across a change of clock.
void NSRunLoop::shiftTimers(NSTimeInterval shift) {
  for (TimerEntry& e : loop().timers) {
    e.anchor += shift;
    e.timer->fireDate_ += shift;
  }
}

void NSRunLoop::useRealClock(NSTimeInterval (*read)()) {
  LoopState& s = loop();
  const double before = now();
  s.virtualClock = false;
  s.readClock = read;
  shiftTimers(now() - before);
}

bool NSRunLoop::isVirtual() const { return loop().virtualClock; }

void NSRunLoop::advance(NSTimeInterval seconds) {
  LoopState& s = loop();
  if (!s.virtualClock || !(seconds >= 0)) return;
  double target = s.virtualNow + seconds;
  // Step the clock from one fire date to the next so that every timer sees
  // the time it was due at.
  for (;;) {
    double next = std::numeric_limits<double>::infinity();
    for (const TimerEntry& e : s.timers)
      if (e.timer->isValid()) next = std::min(next, e.timer->fireDate_);
    if (next > target + kVirtualSlack) break;
    s.virtualNow = std::max(s.virtualNow, std::min(next, target));
    fireDueTimers();
  }
  s.virtualNow = target;
}

void NSRunLoop::setEarlyFiring(NSTimeInterval seconds) {
  loop().early = std::isfinite(seconds) && seconds > 0 ? seconds : 0;
}

NSTimeInterval NSRunLoop::fireDueTimers() {
  LoopState& s = loop();
  const double now = this->now();
  const double limit = now + (s.virtualClock ? kVirtualSlack : s.early);
  // Earliest fire date first, ties in the order the timers were made. A
  // repeating timer's next date is always after now, so each fires once.
  auto earliestDue = [&]() -> NSTimer* {
    NSTimer* best = nullptr;
    for (const TimerEntry& e : s.timers) {
      NSTimer* t = e.timer;
      if (!t->isValid() || t->fireDate_ > limit) continue;
      if (!best || t->fireDate_ < best->fireDate_ || (t->fireDate_ == best->fireDate_ && t->order_ < best->order_))
        best = t;
    }
    return best;
  };
  while (NSTimer* timer = earliestDue()) {
    timer->retain();
    if (timer->repeats_) {
      TimerEntry* e = findEntry(timer);
      // Fired early, a timer's next tick also comes after the early limit.
      const double after = s.virtualClock ? now : limit;
      double next = e->anchor + double(++e->ticks) * timer->interval_;
      if (next <= after) {
        // Fell behind by more than a period: go on with the first tick after
        // now instead of firing the missed ones in a burst.
        e->ticks = uint64_t(std::floor((after - e->anchor) / timer->interval_)) + 1;
        next = e->anchor + double(e->ticks) * timer->interval_;
        while (next <= after) next = e->anchor + double(++e->ticks) * timer->interval_;
      }
      timer->fireDate_ = next;
    }
    NSObject* target = timer->target_->retain();
    timer->selector_(target, nullptr);
    if (!timer->repeats_) timer->invalidate();
    target->release();
    timer->release();
  }
  double next = std::numeric_limits<double>::infinity();
  for (const TimerEntry& e : s.timers)
    if (e.timer->isValid()) next = std::min(next, e.timer->fireDate_);
  return next;
}

size_t NSRunLoop::scheduledTimerCount() const { return loop().timers.size(); }

void NSRunLoop::addTimer(NSTimer* timer) {
  if (timer == nullptr || !timer->isValid() || findEntry(timer)) return;
  timer->order_ = loop().nextOrder++;
  addEntry(timer, timer->fireDate_ - timer->interval_);
}

void NSRunLoop::removeTimer(NSTimer* timer) {
  auto& timers = loop().timers;
  auto it = std::find_if(timers.begin(), timers.end(), [&](const TimerEntry& e) { return e.timer == timer; });
  if (it == timers.end()) return;
  timers.erase(it);
  timer->release();  // a timer that is firing holds its own reference until its callback returns
}

void NSRunLoop::removeAllTimers() {
  // Invalidating releases targets, whose teardown may invalidate others.
  while (!loop().timers.empty()) {
    NSTimer* t = loop().timers.front().timer;
    if (t->isValid()) t->invalidate();
    else removeTimer(t);
  }
}
