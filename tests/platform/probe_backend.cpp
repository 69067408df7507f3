// A back-end of the tests' own, compiled once per name (PROBE_BACKEND_NAME):
// a headless back-end that says on standard error that it opened, how many
// frames it was shown, and, with PROBE_BACKEND_CALLS_FRAMES, that it drove
// the run itself by calling the frame function.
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
  void runFrames(const PLFrameFunction& frame) override {
    long calls = 1;
    while (frame()) ++calls;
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
