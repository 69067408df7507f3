/*
 * Turns the options and the script into one ready back-end, or nullptr with a line in `error`.
 * PLChooseBackend settles a name, makes the back-end, checks its clock against the options and
 * last hands it the output request, whose length comes from PLScriptSeconds. The first failed step
 * ends the call, and a back-end already made is destroyed on that return.
 */
#include "BackendChoice.h"

#include <algorithm>

#include "foundation/Quote.h"

namespace {

// What --snapshot lets draw after the script.
constexpr double kSnapshotFrames = 0.1;

bool registered(const std::string& name) {
  const std::vector<PLBackendEntry> all = PLBackends();
  return std::any_of(all.begin(), all.end(), [&](const PLBackendEntry& e) { return e.name == name; });
}

}  // namespace

std::string PLBackendList() {
  std::string text;
  for (const PLBackendEntry& e : PLBackends()) {
    text += e.name;
    // Pads the name to ten columns: "window" gets four spaces. A name of ten or more characters
    // still gets one, and testing the size first keeps the unsigned subtraction from wrapping.
    text += std::string(e.name.size() < 10 ? 10 - e.name.size() : 1, ' ');
    text += e.summary + "\n";
  }
  return text;
}

double PLScriptSeconds(const std::vector<PLScriptCommand>& script) {
  double seconds = 0;
  for (const PLScriptCommand& c : script)
    if (c.kind == PLScriptCommand::Wait || c.kind == PLScriptCommand::Pace || c.kind == PLScriptCommand::Glide)
      seconds += c.seconds;
  return seconds;
}

std::unique_ptr<PLBackend> PLChooseBackend(const PLOptions& options, const std::vector<PLScriptCommand>& script,
                                           std::string& error) {
  if (const std::vector<std::string> clashes = PLBackendClashes(); !clashes.empty()) {
    error = "two back-ends are named '" + clashes.front() + "'; link only one of them";
    return nullptr;
  }
  std::string name = options.backend;
  // The order sets the precedence: an explicit name wins, then a video file, then a headless run,
  // so a scripted run with a video file still gets "video".
  if (name.empty() && !options.video.empty()) name = "video";
  if (name.empty() && options.runsHeadless()) name = "headless";
  if (name.empty()) {
    name = PLDefaultBackendName(PLDisplayNamed());
    // Nothing to run without a window: say what is missing.
    if (name == "headless") {
      error =
          registered("window") ? "no display: DISPLAY is not set" : "this program is built without a window back-end";
      return nullptr;
    }
  }
  std::unique_ptr<PLBackend> backend = PLMakeBackend(name);
  if (!backend) {
    error = "no back-end named '" + PLQuote(name) + "' in this program (--backend list names them)";
    return nullptr;
  }
  if (!backend->virtualClock() && options.runsHeadless()) {
    error = "back-end '" + PLQuote(name) +
            "' shows a window; --headless, --script, --snapshot and --video run on a virtual clock";
    return nullptr;
  }
  if (!options.video.empty()) {
    // Waits of 1.5 s and 0.5 s ask for 2.0 s, or 2.1 s when a snapshot is taken as well.
    PLOutputRequest request{options.video, options.fps,
                            PLScriptSeconds(script) + (options.snapshot.empty() ? 0 : kSnapshotFrames)};
    if (!backend->setOutput(request, error)) {
      error = options.video + ": " + error;
      return nullptr;
    }
  }
  return backend;
}
