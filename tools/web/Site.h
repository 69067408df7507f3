// A place shared as static files: the viewer's page (built with emcc) with a
// bundle and the text renderer's fonts packed for it, as a folder any web
// server can serve or as one HTML file that opens from disk.
#pragma once
#include <string>
#include <vector>

// The page's own files, as the web build writes them.
inline constexpr const char* kSitePageFiles[] = {"index.html", "pelmira.js", "pelmira.wasm", "bundle.js"};
// What the tool adds beside them: the pack's index and the pack.
inline constexpr const char kSiteIndex[] = "bundle.json";
inline constexpr const char kSitePack[] = "bundle.pack";
// Where the page's program finds its bundle.
inline constexpr const char kSiteBundlePath[] = "/Resources";

// One file of the pack: where it is read from, where the page puts it.
struct SitePackFile {
  std::string source, path;
};

// Why `dir` is not a bundle the viewer shows as it should, as one line
// naming the file, or "": it reads the bundle as the viewer's start does and
// checks the files the view reads. Notes (it works here, but is worth
// knowing) go to `notes`, a line each.
std::string SiteBundleProblem(const std::string& dir, std::vector<std::string>& notes);

// Why `dir` does not hold the page's files, or "".
std::string SitePageProblem(const std::string& dir);

// What the page needs in its file system: each regular file at the bundle's
// top level under kSiteBundlePath, then the fonts at their own paths.
bool SitePackFiles(const std::string& bundle, const std::vector<std::string>& fonts, std::vector<SitePackFile>& out,
                   std::string& error);

// The target may be new or an earlier output of this tool of the same form
// (a folder, or one file); anything else is refused with a line that says
// what to do. `exists` tells whether there is one to replace.
bool CheckSiteTarget(const std::string& target, bool singleFile, bool& exists, std::string& error);

// Writes the site (the page in `pageDir` and the packed files) to `target`
// through a temporary folder or file beside it and a rename; on failure
// nothing is left behind. `generator` names the tool in what it writes.
bool WriteSite(const std::string& pageDir, const std::vector<SitePackFile>& files, const std::string& target,
               bool singleFile, const std::string& generator, std::string& error);
