// pelmira-bundle: a resource bundle for the viewer from a terrain model (DEM),
// an orthophoto, a street map and 3-D models. Exit status: 0 written, 1 bad
// input (nothing written), 2 misuse of the command line.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "BundleMaker.h"
#include "BundleOptions.h"

namespace {

// The folder of the running executable, "" when it cannot be found.
std::string ProgramDir() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "";
  std::string p(path, static_cast<size_t>(n));
  return p.substr(0, p.find_last_of('/'));
}

}  // namespace

int main(int argc, char** argv) {
  BundleOptions options;
  std::string error;
  if (!ParseBundleOptions(std::vector<std::string>(argv + (argc > 0), argv + argc), options, error)) {
    std::fprintf(stderr, "pelmira-bundle: %s (try 'pelmira-bundle --help')\n", error.c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(BundleHelp().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::puts("pelmira-bundle " PELMIRA_VERSION);
    return 0;
  }
  // The shipped bundle: beside an installed executable, then where it was
  // installed to, then the source tree it was built from.
  std::vector<std::string> templates;
  const std::string dir = ProgramDir();
  if (!dir.empty()) templates = {dir + "/../share/pelmira"};
  templates.push_back(PELMIRA_DATADIR);
  templates.push_back(PELMIRA_SOURCE_RESOURCES);
  const BundleResult result = MakeBundle(options, templates, stdout);
  if (!result.ok) {
    std::fflush(stdout);
    std::fprintf(stderr, "pelmira-bundle: %s\n", result.error.c_str());
    return 1;
  }
  return 0;
}
