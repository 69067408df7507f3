// The application object and UIApplicationMain: command line, resource
// bundle, information and interface files, then the window or a script.
#include <cstdio>
#include <memory>

#include "UIKit.h"
#include "ui/Application.h"
#include "ui/Bundle.h"
#include "ui/HeadlessBackend.h"
#include "ui/Options.h"

// Registers the class so that it can be found by name, as NSClassFromString does for the entries
// of an interface file.
PL_IMPLEMENT_CLASS(UIApplication)

namespace {

// A plain pointer that owns nothing. It is null until PLSetSharedApplication hands over an object,
// and becomes null again when that is called with null.
UIApplication* sharedApp = nullptr;

// Every refusal is one line on standard error and exit status 2.
int refuse(const std::string& problem) {
  std::fprintf(stderr, "Pelmira: %s\n", problem.c_str());
  return 2;
}

// The size of the first top-level window in the file, else the usual screen.
CGSize fileWindowSize(const PLInterfaceFile& contents) {
  // Classes are compared by identity, so an entry of a UIWindow subclass is passed over. A window
  // whose frame is 0 wide is passed over too, and with no other candidate the answer is 320 x 480.
  const Class* window = UIWindow::classObject();
  for (const PLObjectEntry& obj : contents.objects) {
    const Class* cls = NSClassFromString(obj.className);
    auto frame = obj.attributes.find("frame");
    if (cls == window && frame != obj.attributes.end()) {
      CGSize size = std::get<CGRect>(frame->second).size;
      if (size.width > 0 && size.height > 0) return size;
    }
  }
  return {320, 480};
}

}  // namespace

UIApplication* UIApplication::sharedApplication() { return sharedApp; }

void PLSetSharedApplication(UIApplication* application) { sharedApp = application; }

void UIApplication::setStatusBarStyle(UIStatusBarStyle style, BOOL) { style_ = style; }

void UIApplication::setStatusBarHidden(BOOL hidden, BOOL) { statusBarHidden_ = hidden; }

int UIApplicationMain(int argc, char* argv[], const char* principalClassName, const char* delegateClassName) {
  PLOptions options;
  std::string error;
  // Skips the program's own name. With argc at 0 the range is empty instead of starting past its
  // end.
  if (!PLParseOptions(std::vector<std::string>(argv + (argc > 0), argv + argc), options, error)) return refuse(error);
  if (options.help) {
    std::fputs(PLOptionsHelp().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::puts("Pelmira " PELMIRA_VERSION);
    return 0;
  }

  while (options.bundle.size() > 1 && options.bundle.back() == '/') options.bundle.pop_back();
  // A folder given with --bundle is the sole candidate, so a wrong one is refused rather than
  // quietly replaced by a default.
  std::vector<std::string> candidates =
      options.bundle.empty() ? PLBundleCandidates(PLProgramDir()) : std::vector<std::string>{options.bundle};
  std::string bundle = PLFindBundle(candidates);
  if (bundle.empty()) {
    return refuse(options.bundle.empty()
                      ? "no resource bundle found (a folder holding Info.json); give one with --bundle DIR"
                      : options.bundle + ": not a resource bundle (it holds no Info.json)");
  }
  NSBundle::mainBundle()->setBundlePath(bundle);
  PLRegisterPlatformClasses();
  std::string interfacePath;
  PLInterfaceFile contents;
  // The order matters: the first call fills interfacePath for the second, and a failure in it
  // leaves its own message in error.
  if (!PLReadInfoFile(bundle, interfacePath, error) || !PLReadInterfaceFile(interfacePath, contents, error))
    return refuse(error);
  std::vector<PLScriptCommand> script;
  // Read before the back-end opens, so a bad script is refused without a window appearing.
  if (!options.script.empty() && !PLReadScript(options.script, script, error)) return refuse(error);

  const bool headless = options.runsHeadless();
  PLLaunchSettings settings;
  // Zero stands for no --size. The option parser sets both sides together and accepts nothing
  // below 64.
  if (options.width) settings.windowSize = CGSize{float(options.width), float(options.height)};
  if (principalClassName) settings.principalClass = principalClassName;
  if (delegateClassName) settings.delegateClass = delegateClassName;
  CGSize size = settings.windowSize ? *settings.windowSize : fileWindowSize(contents);

  std::unique_ptr<PLBackend> backend;
  if (headless) backend = std::make_unique<PLHeadlessBackend>();
  else backend = PLMakeWindowBackend();
  if (!backend || !backend->open(int(size.width), int(size.height), options.zoom, error)) {
    if (headless) return refuse(error);
    if (!backend || error.empty()) error = "cannot open a window";
    return refuse(error + "; to run without a display use: Pelmira --headless --snapshot out.png");
  }
  // The clock is switched before the session exists, so launch already runs on virtual time
  // starting at 0.
  if (headless) NSRunLoop::mainRunLoop()->useVirtualClock(0);

  int status = 0;
  {
    // The session borrows the back-end through a raw pointer, so it must end first; the inner
    // scope sees to that, while status outlives it.
    PLAppSession session(backend.get());
    if (!session.launch(contents, settings, error)) {
      status = refuse(error);
    } else if (headless) {
      // The script's own status is what the program returns; refuse is called just for its
      // message.
      status = PLRunScript(session, script, options.script, options.snapshot, error);
      if (status != 0) refuse(error);
    } else {
      status = PLRunWindowLoop(session, *backend);
    }
  }  // the session tears down here, before the display goes
  return status;
}
