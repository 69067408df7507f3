// Where the application's resources are, and which interface file they name.
#pragma once
#include <string>
#include <vector>

// Folders searched, in order, when no bundle is given: Resources/ next to the
// program, the installed data folder beside it (../share/STEM), the
// configured data folder, then the source tree's Resources (for a build tree).
std::vector<std::string> PLBundleCandidates(const std::string& programDir);
// The first candidate that holds an information file; "" when none does.
std::string PLFindBundle(const std::vector<std::string>& candidates);
// Why the folder the user named is no bundle, as one line naming the folder
// or its information file; "" when it holds an information file.
std::string PLBundleProblem(const std::string& dir);
// The folder the running program lies in.
std::string PLProgramDir();

constexpr const char* kPLInfoFile = "Info.json";
// Reads the bundle's information file (at most kPLMaxJsonFile bytes) and answers the path of the main
// interface file it names. On failure answers false with one line in `error`.
bool PLReadInfoFile(const std::string& bundleDir, std::string& interfacePath, std::string& error);

// What the information file says: the main interface file's path and the
// images to decode ahead while the program starts ("prefetchImages", a list
// of resource names; none when absent).
struct PLBundleInfo {
  std::string interfacePath;
  std::vector<std::string> prefetchImages;
};
bool PLReadInfoFile(const std::string& bundleDir, PLBundleInfo& out, std::string& error);
