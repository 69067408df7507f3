// pelmira-web BUNDLE -o SITE [--single-file]: the viewer's page with a bundle
// packed for it, as a folder of static files for any web server, or as one
// HTML file that opens from disk.
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Bundle.h"
#include "Site.h"
#include "ToolOptions.h"
#include "render/Text.h"

namespace {

// An empty `page` makes main search the folders from pageDirs; `bundle` and `out` have no default,
// and parse insists on both.
struct Options {
  std::string bundle, out, page;
  bool singleFile = false, help = false, version = false;
};

// Every option once. `o` is where they go.
tool_options::CommandLine Table(Options& o, std::vector<std::string>& bundle) {
  using namespace tool_options;
  // Holds pointers into `o` and `bundle`, so the result may be used just as long as those two
  // live.
  CommandLine line;
  line.operands = &bundle;
  line.maxOperands = 1;
  line.quoteUnknown = false;
  line.options = {
      Text("-o", "SITE", &o.out)
          .Needs("a value (SITE)")
          .Help("where the site goes: a new folder, or one pelmira-web wrote before"),
      Flag("--single-file", &o.singleFile).Help("write SITE as one HTML file that opens from disk"),
      Text("--page", "DIR", &o.page).Help("the page's files (default: the installed page, or the build's)"),
      Flag("--help", &o.help).Stops().Help("this text"),
      Flag("--version", &o.version).Stops().Help("the tool's version"),
  };
  return line;
}

// Where the page is looked for when --page is not given: installed beside the
// tool (../share/pelmira-web), where it was to be installed, then the build's.
std::vector<std::string> pageDirs() {
  // The order is the order of preference, since main takes the first folder that holds all the
  // page's files. A folder listed here need not exist.
  std::vector<std::string> dirs;
  if (const std::string here = PLProgramDir(); !here.empty()) dirs.push_back(here + "/../share/pelmira-web");
  // The macro stands for a comma-separated list of strings, which the braces turn into something
  // the loop can walk.
  for (const char* dir : {PELMIRA_WEB_PAGE_DIRS}) dirs.push_back(dir);
  return dirs;
}

// The table is built over scratch targets that are thrown away; it serves here for its help lines
// alone.
std::string usage() {
  Options scratch;
  std::vector<std::string> bundle;
  return "Usage: pelmira-web BUNDLE -o SITE [--single-file]\n"
         "Packs a resource bundle with the viewer's web page: SITE is a folder of\n"
         "static files (index.html, pelmira.js, pelmira.wasm, bundle.js, bundle.json,\n"
         "bundle.pack) that works from any web server, e.g.\n"
         "  cd SITE && python3 -m http.server   (then open http://localhost:8000/)\n\n" +
         tool_options::HelpLines(Table(scratch, bundle));
}

bool parse(const std::vector<std::string>& args, Options& o, std::string& error) {
  std::vector<std::string> bundle;
  if (!tool_options::Parse(Table(o, bundle), args, error)) {
    // rfind with position 0 tests how the text starts. Both hints hang on the wording of the
    // parser's messages: if that wording changes, the hints drop out without an error.
    if (error.rfind("unexpected argument", 0) == 0) error += " (one bundle at a time)";
    if (error.rfind("unknown option", 0) == 0) error += " (pelmira-web --help)";
    return false;
  }
  // Comes before the demands for a bundle and -o, so that --help works with nothing else given.
  // Main therefore has to act on both flags before it uses the other fields.
  if (o.help || o.version) return true;
  if (bundle.empty()) return error = "give the bundle folder (pelmira-web --help)", false;
  o.bundle = bundle[0];
  if (o.out.empty()) return error = "give where the site goes with -o SITE (pelmira-web --help)", false;
  return true;
}

// Returns the status it is given, so main can end with the message and the code together: 2 for a
// bad command line, 1 for the rest.
int fail(const std::string& line, int status) {
  std::fprintf(stderr, "pelmira-web: %s\n", line.c_str());
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  std::string error;
  if (!parse(std::vector<std::string>(argv + 1, argv + argc), o, error)) return fail(error, 2);
  if (o.help) return std::fputs(usage().c_str(), stdout), 0;
  if (o.version) return std::puts("pelmira-web " PELMIRA_VERSION), 0;

  std::string page = o.page;
  if (page.empty()) {
    // There is no break; once `page` is set, the test on it skips the check for the remaining
    // folders, so the first complete one wins.
    for (const std::string& dir : pageDirs())
      if (page.empty() && SitePageProblem(dir).empty()) page = dir;
    if (page.empty()) return fail("the web page is not built (it needs emcc: bash scripts/setup.sh, then build)", 1);
  } else if (std::string problem = SitePageProblem(page); !problem.empty()) {
    return fail(problem + "; --page names the folder the web build writes", 1);
  }
  std::vector<std::string> notes;
  // Runs before anything is written, which is what lets the message say so. Notes are printed
  // after it, so a refused bundle shows its problem alone.
  if (std::string problem = SiteBundleProblem(o.bundle, notes); !problem.empty())
    return fail(problem + "; nothing written", 1);
  for (const std::string& note : notes) std::fprintf(stderr, "pelmira-web: %s\n", note.c_str());
  std::vector<SitePackFile> files;
  // The list must be complete before WriteSite runs, and the || sees to that: a missing font stops
  // here with the target untouched. The generator text has to begin with "pelmira-web", or a later
  // run would not recognise the site as its own.
  if (!SitePackFiles(o.bundle, {std::begin(kPLSharedFontFiles), std::end(kPLSharedFontFiles)}, files, error) ||
      !WriteSite(page, files, o.out, o.singleFile, "pelmira-web " PELMIRA_VERSION, error))
    return fail(error, 1);
  return 0;
}
