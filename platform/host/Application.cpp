// The application object and UIApplicationMain: command line, resource
// bundle, information and interface files, then the window or a script.
#include <malloc.h>

#include <cstdio>
#include <memory>

#include "UIKit.h"
#include "ScriptRunner.h"
#include "WindowLoop.h"
#include "Bundle.h"
#include "HeadlessBackend.h"
#include "Options.h"

namespace {

// Every refusal is one line on standard error and exit status 2.
int refuse(const std::string& problem) {
  std::fprintf(stderr, "Pelmira: %s\n", problem.c_str());
  return 2;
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
              std::to_string(long(s.height)) + " points; a window may be at most 4096 a side";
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
  if (options.version) {
    std::puts("Pelmira " PELMIRA_VERSION);
    return 0;
  }

  std::string bundle = findBundle(options.bundle, error);
  if (bundle.empty()) return refuse(error);
  NSBundle::mainBundle()->setBundlePath(bundle);
  PLRegisterPlatformClasses();
  std::string interfacePath;
  PLInterfaceFile contents;
  if (!PLReadInfoFile(bundle, interfacePath, error) || !PLReadInterfaceFile(interfacePath, contents, error))
    return refuse(error);
  std::vector<PLScriptCommand> script;
  if (!options.script.empty() && !PLReadScript(options.script, script, error)) return refuse(error);

  const bool headless = options.runsHeadless();
  PLLaunchSettings settings;
  if (options.width) settings.windowSize = CGSize{float(options.width), float(options.height)};
  if (principalClassName) settings.principalClass = principalClassName;
  if (delegateClassName) settings.delegateClass = delegateClassName;
  CGSize size;
  if (settings.windowSize) size = *settings.windowSize;
  else if (!fileWindowSize(contents, size, error)) return refuse(error);

  std::unique_ptr<PLBackend> backend;
  if (headless) backend = std::make_unique<PLHeadlessBackend>();
  else backend = PLMakeWindowBackend();
  if (!backend || !backend->open(int(size.width), int(size.height), options.zoom, error)) {
    if (headless) return refuse(error);
    if (!backend) error = "this program is built without a window back-end";
    else if (error.empty()) error = "cannot open a window";
    return refuse(error + "; to run without a display use: Pelmira --headless --snapshot out.png");
  }
  if (headless) NSRunLoop::mainRunLoop()->useVirtualClock(0);

  UIImage::prefetchBundleImages();  // the maps decode while the view makes its context
  int status = 0;
  {
    PLAppSession session(backend.get());
    if (!session.launch(contents, settings, error)) {
      status = refuse(error);
    } else if (headless) {
      status = PLRunScript(session, script, options.script, options.snapshot, error);
      if (status != 0) refuse(error);
    } else {
      status = PLRunWindowLoop(session, *backend);
    }
  }  // the session tears down here, before the display goes
  return status;
}
