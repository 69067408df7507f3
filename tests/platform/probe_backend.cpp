// A back-end of the tests' own, compiled once per name (PROBE_BACKEND_NAME):
// a headless back-end that says on standard error that it opened, how many
// frames it was shown, and, with PROBE_BACKEND_CALLS_FRAMES, that it drove
// the run itself by calling the frame function. With PROBE_BACKEND_WINDOW
// it stands for a window whose host owns the loop: it runs on the real
// clock, and its user presses the key 'm' on the second frame and Escape on
// the fifth.
#include <cstdio>

#include "HeadlessBackend.h"

namespace {

class ProbeBackend final : public PLHeadlessBackend {
 public:
  bool open(int w, int h, int zoom, std::string& error) override {
    std::fprintf(stderr, "%s opened %dx%d\n", PROBE_BACKEND_NAME, w, h);
    return PLHeadlessBackend::open(w, h, zoom, error);
  }
  bool callsFrames() const override { return PROBE_BACKEND_CALLS_FRAMES; }
  bool virtualClock() const override { return !PROBE_BACKEND_WINDOW; }
  void runFrames(const PLFrameFunction& frame) override {
    long calls = 1;
    for (;; ++calls) {
      if (PROBE_BACKEND_WINDOW && (calls == 2 || calls == 5)) {
        PLInputEvent key;
        key.kind = PLInputEvent::Key;
        key.key = calls == 2 ? PLKeyM : PLKeyEscape;
        queue(key);
      }
      if (!frame()) break;
    }
    std::fprintf(stderr, "%s called %ld frames\n", PROBE_BACKEND_NAME, calls);
  }
  bool finish(std::string&) override {
    std::fprintf(stderr, "%s was shown %d frames\n", PROBE_BACKEND_NAME, showCount());
    return true;
  }
};

}  // namespace

static const bool registered =
    PLRegisterBackend(PROBE_BACKEND_NAME, "a test back-end",
                      []() -> std::unique_ptr<PLBackend> { return std::make_unique<ProbeBackend>(); });
