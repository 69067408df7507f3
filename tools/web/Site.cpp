/*
 * Checks a bundle and the viewer's page, packs them, and writes the result as a folder or a single
 * HTML file. WriteSite takes the list SitePackFiles makes, asks CheckSiteTarget about the target,
 * builds the page and pack in memory, writes them to a Part beside the target and moves that into
 * place last. A generator line ties one run to the next: MarkedPage puts it into index.html, and
 * CheckSiteTarget looks for it before an earlier site may be replaced. Failures come back as one
 * line of text, in `error` or as the returned string.
 */
#include "Site.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "Bundle.h"
#include "BundleCheck.h"
#include "ui/InterfaceFile.h"

namespace {

namespace fs = std::filesystem;

// What marks a page as this tool's: its generator line, whatever the version.
constexpr char kGeneratorMeta[] = "<meta name=\"generator\" content=\"pelmira-web";
// The page loads its loader by this line; a single file carries it inline.
constexpr char kLoaderTag[] = "<script src=\"bundle.js\"></script>";

// Drops a trailing slash as well as "." and ".." steps: "a/./site/" becomes "a/site". With the
// slash left on, the base name would be empty and the parent would be the site itself.
fs::path Normal(const std::string& path) {
  fs::path p = fs::path(path).lexically_normal();
  if (!p.has_filename()) p = p.parent_path();
  return p;
}

// A bare name such as "site" has an empty parent, which stands for the current folder.
std::string Parent(const std::string& path) {
  const fs::path parent = Normal(path).parent_path();
  return parent.empty() ? "." : parent.string();
}

// Empty for "/" and for an empty path, and "." for a path like "a/.."; CheckSiteTarget refuses
// these.
std::string BaseName(const std::string& path) { return Normal(path).filename().string(); }

bool ReadWhole(const std::string& path, std::string& out, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  if (in) text << in.rdbuf();
  // An empty file is no error: inserting nothing sets the fail bit on `text`, not on `in`, and
  // `out` becomes an empty string.
  if (!in || in.bad()) return error = path + ": cannot be read: " + std::strerror(errno), false;
  out = std::move(text).str();
  return true;
}

bool WriteWhole(const std::string& path, const std::string& data, std::string& error) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data.data(), std::streamsize(data.size()));
  // Closed before the test, because a failed flush of the last bytes shows up in the stream's
  // state here.
  out.close();
  if (!out) return error = path + ": cannot be written: " + std::strerror(errno), false;
  return true;
}

// Turns each three bytes into four digits of six bits and pads the end with "=", so "Ma" gives
// "TWE=" and empty data gives an empty string.
std::string Base64(const std::string& data) {
  static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // The exact final length, rounded up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 digits.
  out.reserve((data.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < data.size(); i += 3) {
    // The casts to uint8_t keep bytes from 0x80 up from being sign-extended where char is signed,
    // which would spoil the bits of their neighbours.
    const unsigned v = unsigned(uint8_t(data[i])) << 16 | unsigned(uint8_t(data[i + 1])) << 8 | uint8_t(data[i + 2]);
    for (int shift : {18, 12, 6, 0}) out += digits[(v >> shift) & 63];
  }
  if (i < data.size()) {
    // One or two bytes are left over. For "M" (0x4D) the top six bits are 19, "T", the next six
    // are 16, "Q", and two "=" follow.
    const bool two = i + 1 < data.size();
    const unsigned v = unsigned(uint8_t(data[i])) << 16 | (two ? unsigned(uint8_t(data[i + 1])) << 8 : 0);
    out += digits[(v >> 18) & 63];
    out += digits[(v >> 12) & 63];
    out += two ? digits[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// The page's index.html with the generator line that marks it as ours.
bool MarkedPage(const std::string& pageDir, const std::string& generator, std::string& html, std::string& error) {
  const std::string path = pageDir + "/index.html";
  if (!ReadWhole(path, html, error)) return false;
  // Matches the plain tag, without attributes; the 6 below is its length. The line goes in right
  // behind it because IsOurPage reads just the first 4096 bytes. `generator` must begin with
  // "pelmira-web" to match kGeneratorMeta, and it lands in a quoted attribute as it is, so it may
  // hold no double quote.
  const size_t head = html.find("<head>");
  if (head == std::string::npos) return error = path + ": has no <head>", false;
  html.insert(head + 6, "\n<meta name=\"generator\" content=\"" + generator + "\">");
  return true;
}

// The pack (the files one after the other) and its index.
bool Pack(const std::vector<SitePackFile>& files, std::string& pack, nlohmann::json& index, std::string& error) {
  // Set to an array at once, so that an empty list is written as [] and not as null.
  index = nlohmann::json::array();
  for (const SitePackFile& f : files) {
    std::string data;
    if (!ReadWhole(f.source, data, error)) return false;
    // The offset is the pack's length before this file is added, so this must come before the
    // append. Files of 10 and 5 bytes get offsets 0 and 10.
    index.push_back({{"path", f.path}, {"offset", pack.size()}, {"size", data.size()}});
    pack += data;
  }
  return true;
}

// A name the folder form holds.
bool IsSiteFile(const std::string& name) {
  return name == kSiteIndex || name == kSitePack ||
         std::any_of(std::begin(kSitePageFiles), std::end(kSitePageFiles), [&](const char* f) { return name == f; });
}

// Whether the file at `path` starts as a page this tool wrote.
bool IsOurPage(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string head(4096, '\0');
  in.read(head.data(), std::streamsize(head.size()));
  // A page shorter than the buffer ends the read early, and gcount tells how much of it is real. A
  // file that cannot be opened gives 0 bytes and so counts as not ours.
  head.resize(size_t(in.gcount()));
  return head.find(kGeneratorMeta) != std::string::npos;
}

// A temporary folder or file beside the target, removed unless it was moved
// into the target's place.
class Part {
 public:
  // An empty `path_` means there is nothing to remove: nothing was made, or it now stands at the
  // target. Errors are dropped, as a destructor has no way to report them.
  ~Part() {
    if (path_.empty()) return;
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  bool MakeFolder(const std::string& target, std::string& error) {
    // mkdtemp writes the chosen name into this string, so it has to be a local that can change.
    // `path_` is set after success, which keeps the destructor off a name that was not created.
    std::string pattern = Pattern(target);
    if (!mkdtemp(pattern.data())) return error = target + ": cannot write there: " + std::strerror(errno), false;
    path_ = pattern;
    // mkdtemp makes it private; a site is for others to read.
    chmod(path_.c_str(), 0777 & ~Umask());
    return true;
  }
  bool MakeFile(const std::string& target, const std::string& data, std::string& error) {
    std::string pattern = Pattern(target);
    const int fd = mkstemp(pattern.data());
    if (fd < 0) return error = target + ": cannot write there: " + std::strerror(errno), false;
    path_ = pattern;
    // mkstemp makes the file readable by its owner alone; this gives it the rights of an
    // ordinarily created file, 0644 under a umask of 022.
    fchmod(fd, 0666 & ~Umask());
    size_t done = 0;
    // write may take fewer bytes than it is given, so the loop goes on from where it stopped. An
    // error leaves `done` short, which the test after the close catches.
    while (done < data.size()) {
      const ssize_t n = write(fd, data.data() + done, data.size() - done);
      if (n <= 0) break;
      done += size_t(n);
    }
    // Kept because close may change errno. A short write is reported with this value, a failed
    // close with its own.
    const int saved = errno;
    if (close(fd) != 0 || done < data.size())
      return error = target + ": cannot be written: " + std::strerror(done < data.size() ? saved : errno), false;
    return true;
  }
  const std::string& path() const { return path_; }
  // Puts the part in the target's place; an earlier site there is replaced
  // in one step.
  bool MoveTo(const std::string& target, bool exists, std::string& error) {
    // Tells MakeFolder's result from MakeFile's, which need different renames.
    const bool folder = fs::is_directory(path_);
    int done;
    if (folder && exists) {
      // Exchanged, so that the target always holds a whole site; the earlier
      // one, now at path_, goes with this object.
      done = renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE);
      // `path_` is kept on purpose: it now names the earlier site, and the destructor removes
      // that.
      if (done == 0) return true;
    } else if (folder) {
      // The target was absent when it was checked. If something has appeared there since, this
      // fails with EEXIST and leaves it alone.
      done = renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
    } else {
      // A plain rename replaces an earlier file in one step, so `exists` makes no difference here.
      done = rename(path_.c_str(), target.c_str());
    }
    if (done != 0 && folder && (errno == EINVAL || errno == ENOSYS)) {
      // A file system without the exchange: the earlier site goes first.
      std::error_code ignored;
      // Needed because a plain rename does not replace a folder that holds something. Between the
      // two calls the target is missing. When `exists` is false nothing is removed, and a filled
      // folder that has turned up makes the rename fail.
      if (exists) fs::remove_all(target, ignored);
      done = rename(path_.c_str(), target.c_str());
    }
    if (done != 0)
      return error = target + (errno == EEXIST || errno == ENOTEMPTY
                                   ? ": appeared while the site was written; it is not replaced"
                                   : ": cannot be put in place: " + std::string(std::strerror(errno))),
             false;
    // The part is now the site itself; with its path still set, the destructor would delete it.
    path_.clear();
    return true;
  }

 private:
  // Placed in the target's own parent, so that the rename stays within one file system:
  // "out/site/" gives "out/.site.part-XXXXXX". The leading dot keeps it out of a pack, since
  // SitePackFiles skips hidden names.
  static std::string Pattern(const std::string& target) {
    return Parent(target) + "/." + BaseName(target) + ".part-XXXXXX";
  }
  // The mask can be read just by setting it, so it is zero for a moment and then put back. It
  // belongs to the whole process, so no other thread should be creating files meanwhile.
  static mode_t Umask() {
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
  }
  std::string path_;
};

}  // namespace

// Goes from the folder itself to its info file, its interface file and then the full check, and
// returns at the first stage that fails. Notes are added in the last stage, so an earlier failure
// leaves `notes` untouched.
std::string SiteBundleProblem(const std::string& dir, std::vector<std::string>& notes) {
  struct stat st;
  if (stat(dir.c_str(), &st) != 0)
    return dir + (errno == ENOENT ? ": no such folder" : ": cannot be reached: " + std::string(std::strerror(errno)));
  if (!S_ISDIR(st.st_mode)) return dir + ": is not a folder (give the bundle's folder)";
  std::string problem = PLBundleProblem(dir);
  if (!problem.empty()) return problem;
  PLBundleInfo info;
  if (!PLReadInfoFile(dir, info, problem)) return problem;
  PLInterfaceFile contents;
  if (!PLReadInterfaceFile(info.interfacePath, contents, problem)) return problem;
  std::vector<std::string> lines;
  for (const BundleProblem& p : CheckBundle(dir, ProgramBundleFiles(), 0))
    (p.note ? notes : lines).push_back((p.note ? "" : dir + "/") + BundleProblemLine(p));
  if (lines.empty()) return "";
  // The caller gets a single line: with three problems it is the first one followed by " (and 2
  // more)".
  if (lines.size() > 1) lines[0] += " (and " + std::to_string(lines.size() - 1) + " more)";
  return lines[0];
}

std::string SitePageProblem(const std::string& dir) {
  for (const char* name : kSitePageFiles) {
    struct stat st;
    const std::string path = dir + "/" + name;
    // stat follows links, so a link to a regular file will do. The first name that fails ends the
    // search.
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return path + ": missing";
  }
  return "";
}

bool SitePackFiles(const std::string& bundle, const std::vector<std::string>& fonts, std::vector<SitePackFile>& out,
                   std::string& error) {
  std::vector<std::string> names;
  DIR* d = opendir(bundle.c_str());
  if (!d) return error = bundle + ": cannot look into the folder: " + std::strerror(errno), false;
  while (dirent* e = readdir(d)) {
    struct stat st;
    const std::string name = e->d_name;
    // Hidden entries are no part of a bundle (a tool's scratch folder, say).
    if (name[0] != '.' && stat((bundle + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) names.push_back(name);
  }
  closedir(d);
  // readdir gives names in no set order; sorting makes the same files pack in the same order each
  // time.
  std::sort(names.begin(), names.end());
  // A file "a.json" in the bundle "b" is read from "b/a.json" and appears to the page as
  // "/Resources/a.json".
  for (const std::string& name : names) out.push_back({bundle + "/" + name, std::string(kSiteBundlePath) + "/" + name});
  for (const std::string& font : fonts) {
    struct stat st;
    if (stat(font.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
      return error = font + ": missing; the page needs the text renderer's fonts (Debian: fonts-dejavu-core)", false;
    out.push_back({font, font});
  }
  return true;
}

bool CheckSiteTarget(const std::string& target, bool singleFile, bool& exists, std::string& error) {
  exists = false;
  const std::string base = BaseName(target);
  if (base.empty() || base == "." || base == "..") return error = target + ": name the site itself", false;
  struct stat st;
  // lstat looks at a link itself, where stat would look through it. A link has to be noticed,
  // because the final rename would act on the link and not on the place it leads to.
  if (lstat(target.c_str(), &st) != 0) {
    if (errno == ENOENT) return true;
    return error = target + ": " + std::strerror(errno), false;
  }
  if (S_ISLNK(st.st_mode))
    return error = target + ": is a symbolic link; give the place it leads to, or another name", false;
  const std::string notOurs = ": exists and was not written by pelmira-web; it is not replaced (remove it, or give ";
  if (singleFile) {
    if (S_ISDIR(st.st_mode))
      return error = target + ": is a folder; --single-file writes one file (give a name like site.html)", false;
    if (!S_ISREG(st.st_mode) || !IsOurPage(target)) return error = target + notOurs + "another name)", false;
    exists = true;
    return true;
  }
  if (!S_ISDIR(st.st_mode))
    return error = target + ": is a file; give a folder for the site, or --single-file to write one file", false;
  std::vector<std::string> names;
  DIR* d = opendir(target.c_str());
  if (!d) return error = target + ": cannot look into the folder: " + std::strerror(errno), false;
  while (dirent* e = readdir(d))
    if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) names.push_back(e->d_name);
  closedir(d);
  // An empty folder counts as existing too, so MoveTo exchanges it instead of failing because the
  // name is taken.
  exists = true;
  if (names.empty()) return true;
  // One foreign name is enough to refuse, because replacing a site removes the whole earlier
  // folder with everything in it.
  const auto other = std::find_if(names.begin(), names.end(), [](const std::string& n) { return !IsSiteFile(n); });
  if (other != names.end() || !IsOurPage(target + "/index.html")) {
    error = target + notOurs + "a new or empty folder)";
    if (other != names.end()) error += "; it holds " + *other;
    return false;
  }
  return true;
}

bool WriteSite(const std::string& pageDir, const std::vector<SitePackFile>& files, const std::string& target,
               bool singleFile, const std::string& generator, std::string& error) {
  bool exists = false;
  // Comes before any reading, so a refused target costs no work; `exists` is passed on to MoveTo
  // at the end.
  if (!CheckSiteTarget(target, singleFile, exists, error)) return false;
  std::string html, pack;
  nlohmann::json index;
  if (!MarkedPage(pageDir, generator, html, error) || !Pack(files, pack, index, error)) return false;
  // Declared before either form is written, so that each early return below removes what was
  // written so far.
  Part part;
  if (singleFile) {
    // Everything inline: the program's code and the pack as base64 (no
    // fetch, which pages opened from disk may not do), read by the loader.
    std::string js, wasm, loader;
    if (!ReadWhole(pageDir + "/pelmira.js", js, error) || !ReadWhole(pageDir + "/pelmira.wasm", wasm, error) ||
        !ReadWhole(pageDir + "/bundle.js", loader, error))
      return false;
    // The position stays good because `html` is not changed until the replace below.
    const size_t tag = html.find(kLoaderTag);
    if (tag == std::string::npos) return error = pageDir + "/index.html: does not load bundle.js", false;
    const nlohmann::json embedded = {
        {"files", index}, {"js", Base64(js)}, {"wasm", Base64(wasm)}, {"pack", Base64(pack)}};
    std::string data = embedded.dump();
    // A file name may hold "</", which would end the script early.
    for (size_t at = 0; (at = data.find("</", at)) != std::string::npos; at += 3) data.replace(at, 2, "<\\/");
    // sizeof counts the closing null, hence the minus 1. The data's script stands before the
    // loader's, so the loader finds pelmiraEmbedded already set.
    html.replace(tag, sizeof kLoaderTag - 1,
                 "<script>window.pelmiraEmbedded = " + data + ";</script>\n<script>\n" + loader + "</script>");
    if (!part.MakeFile(target, html, error)) return false;
  } else {
    if (!part.MakeFolder(target, error)) return false;
    const nlohmann::json doc = {{"generator", generator}, {"pack", kSitePack}, {"files", index}};
    const std::string dir = part.path();
    if (!WriteWhole(dir + "/index.html", html, error) || !WriteWhole(dir + "/" + kSitePack, pack, error) ||
        !WriteWhole(dir + "/" + kSiteIndex, doc.dump(1) + "\n", error))
      return false;
    for (const char* name : kSitePageFiles) {
      std::string data;
      // index.html was written above with its generator line. Copying the page's own over it would
      // lose that line, and the next run would refuse the folder as not its own.
      if (std::string(name) != "index.html" &&
          (!ReadWhole(pageDir + "/" + name, data, error) || !WriteWhole(dir + "/" + name, data, error)))
        return false;
    }
  }
  return part.MoveTo(target, exists, error);
}
