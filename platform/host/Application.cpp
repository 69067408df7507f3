// The application object and UIApplicationMain: command line, resource
// bundle, information and interface files, then the window or a script.
#include <malloc.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "BackendChoice.h"
#include "Bundle.h"
#include "FrameFeed.h"
#include "Options.h"
#include "Recorder.h"
#include "ScriptRunner.h"
#include "StateLine.h"
#include "UIKit.h"
#include "WindowLoop.h"

namespace {

// Every refusal is one line on standard error and exit status 2.
int refuse(const std::string& problem) {
  std::fprintf(stderr, "%s: %s\n", PLIdentity().name.c_str(), problem.c_str());
  return 2;
}

std::string headlessHint() {
  return "; to run without a display use: " + PLIdentity().name + " --headless --snapshot out.png";
}

// The size of the first top-level window in the file, else the usual screen.
// Answers false with `error` set when a window is larger than a window may be.
bool fileWindowSize(const PLInterfaceFile& contents, CGSize& size, std::string& error) {
  bool found = false;
  size = {320, 480};
  const Class* window = UIWindow::classObject();
  for (const PLObjectEntry& obj : contents.objects) {
    auto frame = obj.attributes.find("frame");
    if (NSClassFromString(obj.className) != window || frame == obj.attributes.end()) continue;
    CGSize s = std::get<CGRect>(frame->second).size;
    if (s.width > kPLMaxWindowSide || s.height > kPLMaxWindowSide) {
      error = contents.path + ": the window's frame is " + std::to_string(long(s.width)) + " x " +
              std::to_string(long(s.height)) + " points; a window may be at most " + std::to_string(kPLMaxWindowSide) +
              " a side";
      return false;
    }
    if (!found && s.width > 0 && s.height > 0) size = s, found = true;
  }
  return true;
}

// The bundle to run from: the one given, or the first of the usual places.
std::string findBundle(std::string given, std::string& error) {
  while (given.size() > 1 && given.back() == '/') given.pop_back();
  if (!given.empty()) {
    error = PLBundleProblem(given);
    return error.empty() ? given : "";
  }
  std::string bundle = PLFindBundle(PLBundleCandidates(PLProgramDir()));
  if (bundle.empty()) error = "no resource bundle found (a folder holding Info.json); give one with --bundle DIR";
  return bundle;
}

// Every start of the window shows where the help is, for a few seconds.
constexpr const char* kHint = "H for help";
constexpr double kHintSeconds = 5;

std::string absolutePath(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::absolute(path, ignored).lexically_normal().string();
}

// Whether two paths name one folder (through links too).
bool sameFolder(const std::string& a, const std::string& b) {
  std::error_code ignored;
  return std::filesystem::equivalent(a, b, ignored) || absolutePath(a) == absolutePath(b);
}

// The window's title names the place: the program, then the bundle folder's name.
std::string windowTitle(const std::string& bundle) {
  const std::string name = std::filesystem::path(absolutePath(bundle)).filename().string();
  const std::string program = PLIdentity().title.empty() ? PLIdentity().name : PLIdentity().title;
  return name.empty() ? program : program + " - " + name;
}

// Reads the bundle in `dir` as start-up does; answers the problem or "". A
// file dropped from a bundle (its Info.json, say) stands for its folder.
std::string readBundle(std::string dir, PLBundleInfo& info, PLInterfaceFile& contents, std::string& cleaned) {
  std::error_code ignored;
  if (std::filesystem::is_regular_file(dir, ignored)) dir = std::filesystem::path(dir).parent_path().string();
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  std::string problem = PLBundleProblem(dir);
  if (problem.empty() && PLReadInfoFile(dir, info, problem)) PLReadInterfaceFile(info.interfacePath, contents, problem);
  cleaned = dir;
  return problem;
}

// The window until a quit; a dropped bundle starts the session again with
// it in the same window. Answers the exit status.
int runWindow(PLAppSession& session, PLBackend& backend, PLLaunchSettings settings, const PLOptions& options,
              std::string bundle) {
  NSRunLoop* loop = NSRunLoop::mainRunLoop();
  std::unique_ptr<PLRecorder> recorder;
  std::string error;
  if (!options.record.empty()) {
    recorder = std::make_unique<PLRecorder>();
    const CGSize size = session.window() ? session.window()->frame().size : CGSize{320, 480};
    if (!recorder->open(options.record, loop->now(), int(size.width), int(size.height), bundle, error))
      return refuse(error);
  }
  session.overlays().showHint(kHint, kHintSeconds);
  // The check reads every file of the bundle again: it waits for the first
  // picture to be on screen, so the window is not left black meanwhile.
  // Once a place: a drop that was refused keeps the place, checked already.
  std::string checked;
  const auto checkBundle = [&session, &bundle, &checked] {
    if (checked == bundle) return;
    checked = bundle;
    session.overlays().checkBundle(bundle, true, true);
  };
  for (;;) {
    if (backend.callsFrames())
      backend.runFrames([&] { return PLRunWindowFrame(session, backend, recorder.get(), checkBundle); });
    else PLRunWindowLoop(session, backend, recorder.get(), checkBundle);
    const std::string dropped = session.takeOpenRequest();
    if (dropped.empty()) break;  // a quit
    PLBundleInfo info;
    PLInterfaceFile contents;
    std::string place;
    if (std::string problem = readBundle(dropped, info, contents, place); !problem.empty()) {
      // The current place stays.
      std::fprintf(stderr, "%s: not opened: %s\n", PLIdentity().name.c_str(), problem.c_str());
      session.overlays().addNotice("Not opened: " + problem);
      continue;
    }
    if (session.window()) settings.windowSize = session.window()->frame().size;
    session.teardown();
    bundle = place;
    NSBundle::mainBundle()->setBundlePath(bundle);
    UIImage::forgetBundleImages();
    UIImage::prefetchImages(info.prefetchImages);
    if (!session.launch(contents, settings, error)) return refuse(error);
    const CGSize smallest = PLSmallestWindowSize(contents);
    backend.setMinimumSize(int(smallest.width), int(smallest.height));
    backend.setTitle(windowTitle(bundle));
  }
  if (recorder) {
    if (!recorder->finish(loop->now(), error)) return refuse(error);
    const std::string line = PLStateLine(session) + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
  }
  return 0;
}

}  // namespace

int UIApplicationMain(int argc, char* argv[], const char* principalClassName, const char* delegateClassName) {
  // Mesa frees and regrows the top of the heap every frame; trimming it back
  // each time cost two thirds of the frame time.
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  // The map images' buffers (4 MiB each) then reuse heap pages instead of
  // faulting in fresh mappings at start-up.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  PLOptions options;
  std::string error;
  if (!PLParseOptions(std::vector<std::string>(argv + (argc > 0), argv + argc), options, error)) return refuse(error);
  if (options.help) {
    std::fputs(PLOptionsHelp().c_str(), stdout);
    return 0;
  }
  if (options.backend == "list") {
    std::fputs(PLBackendList().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("%s %s\n", PLIdentity().name.c_str(), PLIdentity().version.c_str());
    return 0;
  }

  std::string bundle = findBundle(options.bundle, error);
  if (bundle.empty()) return refuse(error);
  NSBundle::mainBundle()->setBundlePath(bundle);
  PLRegisterPlatformClasses();
  PLBundleInfo info;
  PLInterfaceFile contents;
  if (!PLReadInfoFile(bundle, info, error) || !PLReadInterfaceFile(info.interfacePath, contents, error))
    return refuse(error);
  std::vector<PLScriptCommand> script;
  std::string recordedBundle;
  if (!options.script.empty() && !PLReadScript(options.script, script, error, &recordedBundle)) return refuse(error);
  if (!recordedBundle.empty() && !sameFolder(recordedBundle, bundle))
    std::fprintf(stderr, "%s: %s was recorded with the bundle %s; it runs with %s\n", PLIdentity().name.c_str(),
                 options.script == "-" ? "the script" : options.script.c_str(), recordedBundle.c_str(),
                 absolutePath(bundle).c_str());

  // A window smaller than this would pile its controls on one another: said
  // before a display is looked for. Headless runs take any size: scripts try
  // the layout at small ones.
  const bool window = !options.runsHeadless() && (options.backend.empty() || options.backend == "window");
  const CGSize smallest = window ? PLSmallestWindowSize(contents) : CGSize{0, 0};
  if (options.width && (options.width < smallest.width || options.height < smallest.height))
    return refuse("--size " + std::to_string(options.width) + "x" + std::to_string(options.height) +
                  " is too small for the window's controls; it must be at least " +
                  std::to_string(int(smallest.width)) + "x" + std::to_string(int(smallest.height)));

  // Chosen before the window's size is known: a file that cannot be written
  // is refused before anything runs.
  std::unique_ptr<PLBackend> backend = PLChooseBackend(options, script, error);
  if (!backend) {
    if (!options.runsHeadless() && options.backend.empty()) error += headlessHint();
    return refuse(error);
  }
  const bool headless = backend->virtualClock();
  PLLaunchSettings settings;
  if (options.width) settings.windowSize = CGSize{float(options.width), float(options.height)};
  if (principalClassName) settings.principalClass = principalClassName;
  if (delegateClassName) settings.delegateClass = delegateClassName;
  CGSize size;
  if (settings.windowSize) size = *settings.windowSize;
  else if (!fileWindowSize(contents, size, error)) return refuse(error);

  // A window without --size opens at a size that suits the screen, and the
  // interface is made at that size.
  const bool fitted = !headless && !settings.windowSize;
  bool opened = false;
  if (fitted) {
    opened = backend->openFitted(size, options.zoom, size, error);
    if (opened) settings.windowSize = size;
  } else {
    opened = backend->open(int(size.width), int(size.height), options.zoom, error);
  }
  if (!opened) {
    if (headless) return refuse(error);
    if (error.empty()) error = "cannot open a window";
    return refuse(error + headlessHint());
  }
  if (headless) NSRunLoop::mainRunLoop()->useVirtualClock(0);
  backend->setMinimumSize(int(smallest.width), int(smallest.height));
  backend->setTitle(windowTitle(bundle));

  UIImage::prefetchImages(info.prefetchImages);  // they decode while the view makes its context
  int status = 0;
  {
    PLAppSession session(backend.get());
    if (!session.launch(contents, settings, error)) {
      status = refuse(error);
    } else if (headless) {
      // Its lines go to standard error only, so it may run beside the script.
      session.overlays().checkBundle(bundle, true, false);
      if (options.clean && !PLFillWindowWithDrawingView(session.window())) {
        status = refuse("--clean: no view in the interface draws a 3-D picture");
      } else {
        status = PLRunScript(session, backend.get(), script, options.script, options.snapshot, options.clean, error);
        if (status == 0 && !backend->finish(error)) status = 2;
      }
      session.overlays().collectBundleProblems(true);
      if (status != 0 && !error.empty()) refuse(error);
    } else {
      status = runWindow(session, *backend, settings, options, bundle);
    }
  }  // the session tears down here, before the display goes
  return status;
}
