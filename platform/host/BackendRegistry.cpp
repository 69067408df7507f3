// The back-ends by name. The table is a function-local static, so that
// registering from another file's static initialiser does not depend on the
// order files are initialised in.
#include <algorithm>
#include <cstdlib>

#include "Backend.h"
#include "HeadlessBackend.h"

namespace {

// `entries` keeps registration order with no name twice; `clashes` keeps each refused name once,
// however often it was refused.
struct Registry {
  std::vector<PLBackendEntry> entries;
  std::vector<std::string> clashes;
};

// The first call builds the table with "headless" already in it, so a later registration under
// that name is always the one refused.
Registry& registry() {
  static Registry r = [] {
    Registry fresh;
    fresh.entries.push_back({"headless", "no display: runs scripts on a virtual clock, writes snapshots",
                             []() -> std::unique_ptr<PLBackend> { return std::make_unique<PLHeadlessBackend>(); }});
    return fresh;
  }();
  return r;
}

// The pointer leads into the vector, so a later registration may invalidate it: use it at once and
// don't keep it.
const PLBackendEntry* find(const std::string& name) {
  for (const PLBackendEntry& e : registry().entries)
    if (e.name == name) return &e;
  return nullptr;
}

// A variable set to nothing counts as not set.
bool set(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

}  // namespace

// The first registration of a name wins. A second one leaves the entry alone and is recorded as a
// clash, which makes PLChooseBackend refuse every run.
bool PLRegisterBackend(const std::string& name, const std::string& summary, PLBackendFactory make) {
  Registry& r = registry();
  if (find(name)) {
    if (std::find(r.clashes.begin(), r.clashes.end(), name) == r.clashes.end()) r.clashes.push_back(name);
    return false;
  }
  r.entries.push_back({name, summary, make});
  return true;
}

std::vector<PLBackendEntry> PLBackends() {
  // Sorts a copy, so the table's own order and pointers from find() are unaffected.
  std::vector<PLBackendEntry> all = registry().entries;
  std::sort(all.begin(), all.end(), [](const PLBackendEntry& a, const PLBackendEntry& b) { return a.name < b.name; });
  return all;
}

std::vector<std::string> PLBackendClashes() {
  std::vector<std::string> names = registry().clashes;
  std::sort(names.begin(), names.end());
  return names;
}

std::unique_ptr<PLBackend> PLMakeBackend(const std::string& name) {
  const PLBackendEntry* e = find(name);
  return e ? e->make() : nullptr;
}

// Answers "headless" as well when a display is named but no "window" entry was registered.
std::string PLDefaultBackendName(bool displayNamed) { return displayNamed && find("window") ? "window" : "headless"; }

bool PLDisplayNamed() { return set("DISPLAY") || set("WAYLAND_DISPLAY") || set("SDL_VIDEODRIVER"); }
