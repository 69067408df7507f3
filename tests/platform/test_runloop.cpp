// Timers on the virtual clock, where every fire time is exact, and how a late
// loop catches up on the real clock.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "Foundation.h"

namespace {

// Records when and in what order its timers call it.
class Recorder : public NSObject {
 public:
  static int alive;
  std::vector<std::pair<std::string, double>> calls;
  std::function<void(Recorder*)> onFire;  // optional extra work inside the callback
  Recorder() { ++alive; }

  static void fireA(NSObject* self, NSObject*) { static_cast<Recorder*>(self)->record("A"); }
  static void fireB(NSObject* self, NSObject*) { static_cast<Recorder*>(self)->record("B"); }
  static void fireC(NSObject* self, NSObject*) { static_cast<Recorder*>(self)->record("C"); }
  int count(const std::string& name) const {
    int n = 0;
    for (const auto& c : calls) n += c.first == name;
    return n;
  }

 protected:
  ~Recorder() override { --alive; }

 private:
  void record(const std::string& name) {
    calls.emplace_back(name, NSRunLoop::mainRunLoop()->now());
    if (onFire) onFire(this);
  }
};
int Recorder::alive = 0;

// The real clock's path (no slack for decimal sums) read through a clock the
// test sets, so how late the loop is never depends on the machine's load.
double fakeNow = 0;
double readFakeClock() { return fakeNow; }

TEST(RealClockTimer, ALateLoopSkipsMissedTicksInsteadOfBursting) {
  NSRunLoop* loop = NSRunLoop::mainRunLoop();
  struct Case {
    double at;        // the clock when the loop gets round to the timers
    size_t calls;     // how many times the timer fires then
    double nextFire;  // the next fire date answered
  };
  // A 0.25 s timer made at 100: every number here is exact in binary.
  const Case cases[] = {
      {100.1, 0, 100.25},  // not due yet
      {100.25, 1, 100.5},  // on time
      {100.3, 1, 100.5},   // a little late
      {101.0, 1, 101.25},  // three periods late, landing on a tick
      {101.1, 1, 101.25},  // more than three periods late
      {200.0, 1, 200.25},  // four hundred periods late
  };
  for (const Case& c : cases) {
    fakeNow = 100;
    loop->useRealClock(readFakeClock);
    auto* target = new Recorder();
    NSTimer* t = NSTimer::scheduledTimerWithTimeInterval(0.25, target, Recorder::fireA, nullptr, YES);
    fakeNow = c.at;
    EXPECT_EQ(loop->fireDueTimers(), c.nextFire) << "at " << c.at;
    EXPECT_EQ(target->calls.size(), c.calls) << "at " << c.at;
    EXPECT_EQ(t->fireDate(), c.nextFire) << "at " << c.at;
    t->invalidate();
    target->release();
  }
  loop->useRealClock();
  EXPECT_FALSE(loop->isVirtual());
}

TEST(RealClockTimer, EarlyFiringLetsATimerOfTheFramesPeriodFireEveryFrame) {
  NSRunLoop* loop = NSRunLoop::mainRunLoop();
  struct Case {
    double early;     // the loop's early firing
    double period;    // the timer's
    size_t firesIn8;  // fires in eight frames
  };
  // Frames come every 1/64 s on average, by turns 1/512 s before and after a
  // tick of a timer of that period (all exact in binary), as a browser's
  // frames jitter: without early firing, the tick a frame just missed is
  // taken by the next one together with that frame's own.
  const Case cases[] = {
      {0, 1.0 / 64, 4},           // every other frame
      {1.0 / 128, 1.0 / 64, 8},   // every frame
      {1.0 / 128, 1.0 / 512, 8},  // a faster timer still fires once a frame, not in bursts
      {1.0 / 128, 1.0 / 32, 4},   // a slower one keeps its own rate
  };
  for (const Case& c : cases) {
    fakeNow = 0;
    loop->useRealClock(readFakeClock);
    loop->setEarlyFiring(c.early);
    auto* target = new Recorder();
    NSTimer* t = NSTimer::scheduledTimerWithTimeInterval(c.period, target, Recorder::fireA, nullptr, YES);
    for (int frame = 1; frame <= 8; ++frame) {
      fakeNow = frame / 64.0 + (frame % 2 ? -1.0 : 1.0) / 512;
      loop->fireDueTimers();
    }
    EXPECT_EQ(target->calls.size(), c.firesIn8) << "early " << c.early << ", period " << c.period;
    t->invalidate();
    target->release();
  }
  loop->setEarlyFiring(0);
  loop->useRealClock();
}

TEST(RealClockTimer, SwitchingClocksKeepsEachTimersDistanceFromNow) {
  NSRunLoop* loop = NSRunLoop::mainRunLoop();
  fakeNow = 50;
  loop->useRealClock(readFakeClock);
  auto* target = new Recorder();
  NSTimer* t = NSTimer::scheduledTimerWithTimeInterval(0.5, target, Recorder::fireA, nullptr, YES);
  loop->useVirtualClock(10);
  EXPECT_EQ(t->fireDate(), 10.5);
  fakeNow = 7;
  loop->useRealClock(readFakeClock);
  EXPECT_EQ(t->fireDate(), 7.5);
  t->invalidate();
  target->release();
  loop->useRealClock();
}

class TimerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    loop->useVirtualClock(0);
    target = new Recorder();
  }
  void TearDown() override {
    loop->removeAllTimers();
    target->release();
    EXPECT_EQ(Recorder::alive, 0) << "a timer kept its target after being invalidated";
  }
  NSTimer* every(double period, SEL sel = Recorder::fireA) {
    return NSTimer::scheduledTimerWithTimeInterval(period, target, sel, nullptr, YES);
  }
  NSRunLoop* loop = NSRunLoop::mainRunLoop();
  Recorder* target = nullptr;
};

TEST_F(TimerTest, FirstFireComesOnePeriodAfterCreationThenEveryPeriod) {
  loop->advance(1.0);  // the timer is made at 1.0, not at 0
  every(0.25);
  loop->advance(0.2499);
  EXPECT_TRUE(target->calls.empty());
  loop->advance(0.0001 + 0.75);
  ASSERT_EQ(target->calls.size(), 4u);
  const double expected[] = {1.25, 1.5, 1.75, 2.0};
  for (size_t i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(target->calls[i].second, expected[i]);
}

TEST_F(TimerTest, SixtyTicksASecondOverManySeconds) {
  every(1.0 / 60);
  for (int second = 1; second <= 100; ++second) {
    loop->advance(1.0);
    ASSERT_EQ(target->calls.size(), size_t(60 * second)) << "after " << second << " s";
  }
  EXPECT_NEAR(loop->fireDueTimers() - loop->now(), 1.0 / 60, 1e-9) << "the next tick lies one period ahead";
}

TEST_F(TimerTest, WaitsInDecimalStepsReachTheFireDate) {
  every(1.0);
  for (int i = 0; i < 10; ++i) loop->advance(0.1);  // sums to 0.9999999999999999
  EXPECT_EQ(target->calls.size(), 1u);
}

TEST_F(TimerTest, InvalidateStopsFiringAndDropsTheTimer) {
  NSTimer* t = every(0.1);
  loop->advance(0.35);
  EXPECT_EQ(loop->scheduledTimerCount(), 1u);
  t->invalidate();
  EXPECT_EQ(loop->scheduledTimerCount(), 0u);
  loop->advance(1.0);
  EXPECT_EQ(target->calls.size(), 3u);
  EXPECT_EQ(loop->fireDueTimers(), INFINITY);
}

TEST_F(TimerTest, TargetIsHeldUntilInvalidatedThenReleased) {
  int before = target->retainCount();
  NSTimer* t = every(0.5);
  EXPECT_EQ(target->retainCount(), before + 1);
  target->release();  // the test lets go; the timer still holds it
  target = nullptr;
  EXPECT_EQ(Recorder::alive, 1);
  t->invalidate();
  EXPECT_EQ(Recorder::alive, 0);
  target = new Recorder();  // for TearDown
}

TEST_F(TimerTest, InvalidatingItselfInsideItsCallback) {
  NSTimer* t = every(0.1);
  target->onFire = [&](Recorder*) { t->invalidate(); };
  loop->advance(1.0);
  EXPECT_EQ(target->calls.size(), 1u);
  EXPECT_EQ(loop->scheduledTimerCount(), 0u);
}

TEST_F(TimerTest, InvalidatingAnotherDueTimerInsideACallback) {
  every(0.5, Recorder::fireA);
  NSTimer* b = every(0.5, Recorder::fireB);  // due at the same times, after A
  target->onFire = [&](Recorder* r) {
    if (r->calls.back().first == "A" && b) {
      b->invalidate();
      b = nullptr;
    }
  };
  loop->advance(2.0);
  EXPECT_EQ(target->count("A"), 4);
  EXPECT_EQ(target->count("B"), 0);
}

TEST_F(TimerTest, ReplacingTimersInsideACallbackRestartsTheirPeriods) {
  // As a view does when its frame period changes from inside a timer.
  NSTimer* frame = every(0.5, Recorder::fireA);
  every(0.75, Recorder::fireC);
  target->onFire = [&](Recorder* r) {
    if (r->calls.size() == 1) {
      frame->invalidate();
      frame = every(0.2, Recorder::fireB);
    }
  };
  loop->advance(1.0);
  // A at 0.5 replaces itself by B, which then fires at 0.7 and 0.9; C at 0.75.
  std::vector<std::pair<std::string, double>> expected = {{"A", 0.5}, {"B", 0.7}, {"C", 0.75}, {"B", 0.9}};
  ASSERT_EQ(target->calls.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(target->calls[i].first, expected[i].first) << i;
    EXPECT_NEAR(target->calls[i].second, expected[i].second, 1e-12) << i;
  }
}

TEST_F(TimerTest, TimersDueTogetherFireInTheOrderTheyWereMade) {
  every(0.5, Recorder::fireC);
  every(0.25, Recorder::fireA);
  every(0.5, Recorder::fireB);
  loop->advance(0.5);
  std::string order;
  for (const auto& c : target->calls) order += c.first;
  EXPECT_EQ(order, "ACAB");
}

TEST_F(TimerTest, OneShotTimerFiresOnceAndLeaves) {
  NSTimer* t = NSTimer::scheduledTimerWithTimeInterval(0.3, target, Recorder::fireA, nullptr, NO);
  EXPECT_DOUBLE_EQ(t->fireDate(), 0.3);
  loop->advance(1.0);
  EXPECT_EQ(target->calls.size(), 1u);
  EXPECT_EQ(loop->scheduledTimerCount(), 0u);
}

TEST_F(TimerTest, RemoveAllTimersReleasesEveryTarget) {
  auto* other = new Recorder();
  every(0.1);
  NSTimer::scheduledTimerWithTimeInterval(0.1, other, Recorder::fireA, other, YES);  // also held as user data
  other->release();
  EXPECT_EQ(Recorder::alive, 2);
  loop->removeAllTimers();
  EXPECT_EQ(Recorder::alive, 1);
  EXPECT_EQ(loop->scheduledTimerCount(), 0u);
}

TEST_F(TimerTest, FireDueTimersOnlyFiresWhatIsDue) {
  every(0.5);
  EXPECT_DOUBLE_EQ(loop->fireDueTimers(), 0.5);
  EXPECT_TRUE(target->calls.empty());
}

}  // namespace
