// Says what is wrong with the model files and map images of a resource
// bundle, a line a problem, so a white plane or an empty view comes with a
// reason. It reads the files on its own and changes nothing the view holds.
#pragma once
#include <string>
#include <vector>

struct BundleFiles {
  std::vector<std::string> models;  // model files, by file name in the bundle
  std::vector<std::string> images;  // map images
};

struct BundleProblem {
  std::string file;     // the file's name in the bundle
  std::string problem;  // what is wrong with it, one line
  bool note = false;    // nothing goes wrong in this view; worth knowing elsewhere
};

// The files this program reads from its bundle.
const BundleFiles& ProgramBundleFiles();

// Checks each model file with the model file checker (the loader's verdict,
// explained) and decodes each image, whose sides must be at most
// `maxTextureSide` pixels (0: no limit known); sides that are not powers of
// two get a note. Then the images the bundle's Info.json asks to decode
// ahead: each must be a regular file inside the bundle. Answers the problems
// in the order of `files`.
std::vector<BundleProblem> CheckBundle(const std::string& dir, const BundleFiles& files, int maxTextureSide);

// "FILE: PROBLEM", or "note: FILE: PROBLEM" for a note.
std::string BundleProblemLine(const BundleProblem& problem);
