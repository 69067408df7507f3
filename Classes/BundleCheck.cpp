/*
 * Looks through a resource bundle and collects one entry for each problem found, without stopping
 * at the first. CheckBundle passes a single vector through the model, image and prefetch checks,
 * which append to it, so the report keeps that order. A model or image that is absent or
 * unreadable yields one entry and its later checks are skipped. The registration at the end joins
 * this to the platform: it runs CheckBundle over the program's own file list and hands back the
 * entries as text lines.
 */
#include "BundleCheck.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "image/Png.h"
#include "modelfile/Check.h"
#include "ui/ResourceCheck.h"

namespace {

namespace fs = std::filesystem;

// A power of two has a single bit set, so clearing the lowest one leaves zero: 64 & 63 is 0, but
// 96 & 95 is 64. The n > 0 test keeps out 0, which would pass the bit test.
bool IsPowerOfTwo(int n) { return n > 0 && (n & (n - 1)) == 0; }

// "" when the file is there (of whatever kind); else why it cannot be found.
std::string Absence(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0) return "";
  // stat follows links, so a dangling link or an absent parent directory also counts as missing.
  return errno == ENOENT ? "missing" : std::string("cannot be reached: ") + std::strerror(errno);
}

void CheckModel(const std::string& dir, const std::string& name, std::vector<BundleProblem>& out) {
  const std::string path = dir + "/" + name;
  if (std::string absent = Absence(path); !absent.empty()) {
    out.push_back({name, absent + "; the view shows no model for it"});
    return;
  }
  modelfile::ModelFindings findings = modelfile::ExamineModelFile(path.c_str());
  // A refusal stands alone; the findings' other problems are listed only for a model that loads.
  if (!findings.refusal.empty()) {
    out.push_back({name, "not loaded, the view shows no model for it: " + findings.refusal});
    return;
  }
  for (const std::string& problem : findings.problems) out.push_back({name, problem});
}

void CheckImage(const std::string& dir, const std::string& name, int maxTextureSide, std::vector<BundleProblem>& out) {
  const std::string path = dir + "/" + name;
  if (std::string absent = Absence(path); !absent.empty()) {
    out.push_back({name, absent + "; the model is drawn without this map"});
    return;
  }
  PLImage image;
  std::string error;
  if (!PLReadPng(path, image, error)) {
    // The reader names the whole path; the line names the file already.
    if (error.rfind(path + ": ", 0) == 0) error.erase(0, path.size() + 2);
    out.push_back({name, "not a readable PNG image (" + error + "); the model is drawn without this map"});
    return;
  }
  const std::string size = std::to_string(image.width) + " x " + std::to_string(image.height) + " pixels";
  // The size limit comes first and hides the power-of-two note: with a limit of 2048, a 3000 x 512
  // image gets only the problem, a 1000 x 512 one only the note.
  if (maxTextureSide > 0 && (image.width > maxTextureSide || image.height > maxTextureSide))
    out.push_back({name, size + "; this display takes at most " + std::to_string(maxTextureSide) + " a side"});
  else if (!IsPowerOfTwo(image.width) || !IsPowerOfTwo(image.height))
    out.push_back({name, size + ", drawn here; OpenGL ES 1.1 devices need powers of two", true});
}

// Why a name the bundle asks to decode ahead does not name an image file in
// the bundle, or "".
std::string PrefetchProblem(const fs::path& root, const std::string& name) {
  const fs::path path = root / name;
  std::error_code error;
  // The weak form accepts a path whose last parts do not exist, so an absent file gets as far as
  // stat below and is reported as missing.
  const fs::path resolved = fs::weakly_canonical(path, error);
  // Compares whole path components, so /a/res2/x does not pass as lying inside /a/res, as it would
  // with a plain text prefix.
  const auto [rootEnd, at] = std::mismatch(root.begin(), root.end(), resolved.begin(), resolved.end());
  if (error || fs::path(name).is_absolute() || rootEnd != root.end()) return "lies outside the bundle";
  struct stat st;
  if (stat(path.c_str(), &st) != 0)
    return errno == ENOENT ? "is missing" : std::string("cannot be reached: ") + std::strerror(errno);
  if (!S_ISREG(st.st_mode)) return "is not a regular file";
  return "";
}

// The bundle's information file itself is checked when the bundle opens;
// here only its list of images to decode ahead.
// Images the program reads are checked as such, and not again here.
void CheckPrefetch(const std::string& dir, const std::vector<std::string>& checked, std::vector<BundleProblem>& out) {
  const std::string info = "Info.json";
  std::ifstream in(dir + "/" + info);
  // With exceptions off, an absent or malformed file gives a discarded value, which is not an
  // object, and the check ends quietly.
  const nlohmann::json json = nlohmann::json::parse(in, nullptr, false);
  if (!json.is_object() || !json.contains("prefetchImages") || !json["prefetchImages"].is_array()) return;
  std::error_code error;
  // The root must have its links resolved too, or it would not match the start of the resolved
  // image paths.
  const fs::path root = fs::canonical(dir, error);
  if (error) return;
  for (const nlohmann::json& entry : json["prefetchImages"]) {
    if (!entry.is_string()) continue;
    const std::string name = entry.get<std::string>();
    if (std::find(checked.begin(), checked.end(), name) != checked.end()) continue;
    if (const std::string problem = PrefetchProblem(root, name); !problem.empty())
      out.push_back({info, "prefetchImages names \"" + name + "\", which " + problem + "; it is not decoded ahead"});
  }
}

}  // namespace

const BundleFiles& ProgramBundleFiles() {
  static const BundleFiles files{{"map1.txt", "map2c.txt"}, {"map1.png", "map2.png"}};
  return files;
}

std::vector<BundleProblem> CheckBundle(const std::string& dir, const BundleFiles& files, int maxTextureSide) {
  std::vector<BundleProblem> problems;
  for (const std::string& name : files.models) CheckModel(dir, name, problems);
  for (const std::string& name : files.images) CheckImage(dir, name, maxTextureSide, problems);
  CheckPrefetch(dir, files.images, problems);
  return problems;
}

std::string BundleProblemLine(const BundleProblem& problem) {
  return (problem.note ? kPLResourceNote : "") + problem.file + ": " + problem.problem;
}

// Linked into the program, the check runs whenever the platform opens a bundle.
static const bool registered = PLRegisterResourceCheck([](const std::string& dir, int maxTextureSide) {
  std::vector<std::string> lines;
  for (const BundleProblem& problem : CheckBundle(dir, ProgramBundleFiles(), maxTextureSide))
    lines.push_back(BundleProblemLine(problem));
  return lines;
});
