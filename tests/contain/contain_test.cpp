// Work that misbehaves in every way a foreign-file reader can, run contained:
// each ends as one kind of result, and the caller goes on.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Contain.h"

namespace {

using Work = std::function<bool(std::string&, std::string&)>;

// Recursion as deep as a reader of deeply nested files goes; the volatile
// frame keeps the compiler from turning it into a loop.
int deep(int n) {
  volatile char frame[256];
  frame[0] = char(n);
  // The addition after the recursive call keeps each frame alive until the deeper ones return. For
  // n = 200000 the frames take at least 200001 * 256 bytes, about 49 MiB, which fits a 256 MiB
  // stack and overruns one of 1 MiB.
  return n == 0 ? frame[0] : deep(n - 1) + frame[0];
}

struct Case {
  const char* name;
  // The returned bool chooses between Done and Failed. The first string carries the result and the
  // second the reason for a refusal.
  Work work;
  PLContainLimits limits;
  PLContainEnd end;
};

// Sizes are given in MiB and shifted to bytes, so 256 becomes 268435456. The stack is 8 MiB unless
// a case is about stack depth.
PLContainLimits limits(uint64_t memoryMiB, double seconds, size_t stackMiB = 8) {
  PLContainLimits l;
  l.memoryBytes = memoryMiB << 20;
  l.seconds = seconds;
  l.stackBytes = stackMiB << 20;
  return l;
}

TEST(Contain, EachWayAReaderEndsBecomesOneKindOfResult) {
  const std::vector<Case> cases = {
      {"answers", [](std::string& out, std::string&) { return out = "mesh", true; }, limits(256, 30),
       PLContainEnd::Done},
      {"refuses", [](std::string&, std::string& why) { return why = "no faces", false; }, limits(256, 30),
       PLContainEnd::Failed},
      {"dereferences null",
       [](std::string&, std::string&) {
         // Raising the signal ends the work the same way on every build, whereas a real null
         // dereference is undefined and an optimiser may drop it.
         raise(SIGSEGV);
         return true;
       },
       limits(256, 30), PLContainEnd::Crashed},
      {"aborts",
       [](std::string&, std::string&) {
         std::abort();
         return true;
       },
       limits(256, 30), PLContainEnd::Crashed},
      {"never ends",
       [](std::string&, std::string&) {
         // The volatile read keeps the compiler from assuming that the loop ends and removing it.
         // Only the 0.3 s limit stops this case.
         for (volatile bool spin = true; spin;) {
         }
         return true;
       },
       limits(256, 0.3), PLContainEnd::TimedOut},
      {"grows without end",
       [](std::string&, std::string&) {
         std::vector<std::vector<char>> hold;
         // Each block is 16 MiB, so the eighth alone brings the total to the 128 MiB limit, long
         // before the 60 s are up.
         for (;;) hold.emplace_back(size_t(16) << 20, 'x');  // touched, so resident too
         return true;
       },
       limits(128, 60), PLContainEnd::OutOfMemory},
      {"asks for too much at once",
       [](std::string& out, std::string&) {
         // One request of 8 GiB, 64 times the limit, in contrast to the gradual growth above.
         std::vector<char> big(size_t(8) << 30);
         out = std::to_string(big.size());
         return true;
       },
       limits(128, 60), PLContainEnd::OutOfMemory},
      {"recurses deep on a big stack",
       [](std::string& out, std::string&) { return out = std::to_string(deep(200000)), true; }, limits(512, 60, 256),
       PLContainEnd::Done},
      {"recurses deep on a small stack",
       [](std::string& out, std::string&) { return out = std::to_string(deep(200000)), true; }, limits(512, 60, 1),
       PLContainEnd::Crashed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PLContainResult r = PLRunContained(c.limits, c.work);
    EXPECT_EQ(int(r.end), int(c.end));
  }
}

TEST(Contain, TheResultAndTheReasonComeBackWhole) {
  std::string sent(5u << 20, '\0');
  // The product is shifted and cut to its low eight bits, so byte 0 is 0 and byte 1 is 187. A
  // transfer that stopped at a NUL, or lost or reordered a piece, would not compare equal.
  for (size_t i = 0; i < sent.size(); ++i) sent[i] = char(i * 2654435761u >> 13);
  PLContainResult r = PLRunContained(limits(256, 30), [&](std::string& out, std::string&) { return out = sent, true; });
  ASSERT_EQ(int(r.end), int(PLContainEnd::Done));
  // Comparing inside EXPECT_TRUE keeps a failure from printing both 5 MiB strings.
  EXPECT_TRUE(r.result == sent);

  r = PLRunContained(limits(256, 30),
                     [](std::string&, std::string& why) { return why = "face 3 uses vertex 100000000 of 8", false; });
  ASSERT_EQ(int(r.end), int(PLContainEnd::Failed));
  EXPECT_EQ(r.reason, "face 3 uses vertex 100000000 of 8");
}

TEST(Contain, TheCallerGoesOnAfterTheChildDies) {
  int calls = 0;
  for (int i = 0; i < 3; ++i) {
    PLContainResult r = PLRunContained(limits(256, 30), [](std::string&, std::string&) {
      raise(SIGSEGV);
      return true;
    });
    calls += r.end == PLContainEnd::Crashed;
  }
  EXPECT_EQ(calls, 3);
  // Nothing the child did reaches the caller's memory.
  int here = 1;
  PLContainResult r = PLRunContained(limits(256, 30), [&](std::string&, std::string&) { return here = 2, true; });
  EXPECT_EQ(int(r.end), int(PLContainEnd::Done));
  // Done shows that the work ran to its end, so the 1 here means its assignment through the
  // reference changed only the child's copy.
  EXPECT_EQ(here, 1);
}

TEST(Contain, EachProblemIsOneLineNamingTheFileAndTheWayOut) {
  PLContainLimits l = limits(300, 20);
  struct Line {
    PLContainResult result;
    const char* says;
  };
  // These results are filled in by hand, so the wording is tested without running any child.
  PLContainResult oom, late, crash, failed;
  oom.end = PLContainEnd::OutOfMemory;
  late.end = PLContainEnd::TimedOut;
  crash.end = PLContainEnd::Crashed;
  crash.signal = SIGSEGV;
  failed.end = PLContainEnd::Failed;
  failed.reason = "not a PLY file";
  const std::vector<Line> lines = {
      {oom, "m.ply: reading it needs more than 300 MiB of memory (--memory-limit MIB raises the limit)"},
      {late, "m.ply: reading it takes longer than 20 s (--time-limit S raises the limit)"},
      {crash,
       "m.ply: the reader failed on this file (Segmentation fault); it is damaged or not of the kind its name says"},
      {failed, "m.ply: not a PLY file"},
  };
  for (const Line& line : lines) {
    // The 300 MiB and 20 s in the messages come from l, and the last two arguments supply the
    // option text in the parentheses.
    const std::string said = PLContainProblem(line.result, "m.ply", l, "--memory-limit MIB", "--time-limit S");
    EXPECT_EQ(said, line.says);
    EXPECT_EQ(said.find('\n'), std::string::npos);
  }
}

TEST(Contain, MemoryForTheInputSaturates) {
  EXPECT_EQ(PLContainMemoryFor(1000, 256u << 20, 64), (256u << 20) + 64000u);
  // 64 times this size does not fit in 64 bits. Plain wrapping would give UINT64_MAX - 62, so only
  // an exact match with UINT64_MAX proves the cap.
  EXPECT_EQ(PLContainMemoryFor(UINT64_MAX / 2, 1, 64), UINT64_MAX);
}

}  // namespace
