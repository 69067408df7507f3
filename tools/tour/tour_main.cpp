// pelmira-tour BUNDLE [options]: writes a tour script that flies along one of
// the tracks the bundle keeps (pelmira-bundle --overlay), for --script and
// --video.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ToolOptions.h"
#include "Tour.h"

namespace {

// Defaults matter here: an empty `track` means the bundle's first track, an empty `out` means
// standard output, and `tour` starts from the values set in Tour.h.
struct Options {
  std::string bundle, track, out;
  TourOptions tour;
  bool help = false, version = false;
};

// Every option once. `o` is where they go.
tool_options::CommandLine Table(Options& o, std::vector<std::string>& bundle) {
  using namespace tool_options;
  // The returned line holds pointers into `o` and `bundle`, so both must outlive it. The defaults
  // quoted in the help texts (30, 120, 400, 0.5) are typed by hand and have to be kept in step
  // with TourOptions.
  CommandLine line;
  line.operands = &bundle;
  line.maxOperands = 1;
  line.quoteUnknown = false;
  line.options = {
      Flag("--help, -h", &o.help).Stops(),
      Flag("--version", &o.version).Stops(),
      Text("--track", "NAME", &o.track).Help("the track to follow (default: the first)"),
      Number("--seconds", "N", 0.1, 3600, &o.tour.seconds).Help("the flight's length in seconds (default 30)"),
      Number("--height", "N", 0, 100000, &o.tour.height).Help("metres above the ground (default 120)"),
      Number("--look-ahead", "N", 1, 1e6, &o.tour.lookAhead)
          .Help("metres along the track to the point looked at (default 400)"),
      Number("--step", "N", 0.05, 10, &o.tour.step).Help("seconds between poses (default 0.5)"),
      Text("-o", "FILE", &o.out).Help("write the script there (default: standard output)"),
  };
  return line;
}

// Builds the table over throwaway targets just to print its help lines, so the list of options has
// one source. The line for --help and --version is added by hand, as their flags carry no help
// text.
std::string usage() {
  Options scratch;
  std::vector<std::string> bundle;
  return "Usage: pelmira-tour BUNDLE [options]\n"
         "Writes a tour script that flies along a track of the bundle, for\n"
         "  Pelmira --bundle BUNDLE --video trip.webm --script tour.txt --clean\n\n" +
         tool_options::HelpLines(Table(scratch, bundle), 17) + "  --help, --version\n";
}

// True with --help or --version even when no bundle was given, so main must look at those two
// before it uses `o.bundle`.
bool parse(const std::vector<std::string>& args, Options& o, std::string& error) {
  std::vector<std::string> bundle;
  if (!tool_options::Parse(Table(o, bundle), args, error)) return false;
  if (o.help || o.version) return true;
  if (bundle.empty()) return error = "give the bundle folder (pelmira-tour --help)", false;
  o.bundle = bundle[0];
  return true;
}

// Writes through a temporary file and a rename; a device or pipe is written directly.
bool writeScript(const std::string& path, const std::string& text, std::string& error) {
  struct stat st;
  // A path that does not exist yet fails the stat and takes the ordinary way, through the
  // temporary file.
  const bool special = stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
  if (special && S_ISDIR(st.st_mode)) return error = path + ": is a folder", false;
  // The temporary file is in the same folder, so the rename stays within one file system. A device
  // is opened itself, since a rename would put a plain file in its place.
  const std::string target = special ? path : path + ".part";
  std::FILE* f = std::fopen(target.c_str(), "w");
  if (!f) return error = path + ": " + std::strerror(errno), false;
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // Buffered text may reach the disk as late as the close, so a full disk can show up here first.
  // The close has its own statement so that it also runs after a short write.
  const bool closed = std::fclose(f) == 0;
  // The rename is tried last, after a full write and a good close; until then an earlier script at
  // `path` keeps its content.
  if (!written || !closed || (!special && std::rename(target.c_str(), path.c_str()) != 0)) {
    error = path + ": " + std::strerror(errno);
    if (!special) unlink(target.c_str());
    return false;
  }
  return true;
}

// Hands the status back so that main can print and return in one statement: 2 for a bad command
// line, 1 for what fails later.
int fail(const std::string& line, int status) {
  std::fprintf(stderr, "pelmira-tour: %s\n", line.c_str());
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  std::string error;
  if (!parse(std::vector<std::string>(argv + 1, argv + argc), o, error)) return fail(error, 2);
  if (o.help) return std::fputs(usage().c_str(), stdout), 0;
  if (o.version) return std::puts("pelmira-tour " PELMIRA_VERSION), 0;
  Place place;
  const std::string placeFile = o.bundle + "/place.json";
  struct stat st;
  // Looked for before reading, so that a bundle made without an overlay gets advice on how to make
  // one.
  if (stat(placeFile.c_str(), &st) != 0)
    return fail(o.bundle + ": has no place.json; make the bundle with pelmira-bundle --overlay TRACK.gpx", 1);
  if (!ReadPlace(placeFile, place, error)) return fail(error, 1);
  if (place.tracks.empty())
    return fail(o.bundle + ": keeps no track; make the bundle with pelmira-bundle --overlay TRACK.gpx", 1);
  // Points into `place.tracks`, so `place` must stay unchanged while `track` is in use.
  const PlaceTrack* track = &place.tracks.front();
  if (!o.track.empty()) {
    track = nullptr;
    std::string names;
    for (const PlaceTrack& t : place.tracks) {
      // The loop runs on after a match to collect the names for the message, such as 'a', 'b'. If
      // two tracks share a name, the later one is taken.
      if (t.name == o.track) track = &t;
      names += (names.empty() ? "'" : ", '") + t.name + "'";
    }
    if (!track) return fail(o.bundle + ": no track named '" + o.track + "' (it keeps " + names + ")", 1);
  }
  std::vector<TourPose> poses;
  // The poses and the script are complete in memory before the output is opened, so a track that
  // is too short leaves an earlier script alone.
  if (!MakeTour(place, *track, o.tour, poses, error)) return fail(o.bundle + ": " + error, 1);
  const std::string title =
      "Tour along '" + track->name + "' (" + track->file + ") of " + o.bundle + ", made by pelmira-tour";
  const std::string script = TourScript(poses, o.tour, title);
  if (o.out.empty()) return std::fwrite(script.data(), 1, script.size(), stdout) == script.size() ? 0 : 1;
  if (!writeScript(o.out, script, error)) return fail(error, 1);
  return 0;
}
