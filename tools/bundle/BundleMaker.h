// Makes a whole bundle from a DEM, imagery and models: checks every input
// first, writes into a temporary folder beside the target and moves it into
// place only when everything is written.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "BundleOptions.h"

// What makes a bad input: one line naming the file and the problem.
struct BundleResult {
  bool ok = false;
  std::string error;
};

// `templates`: folders to look in, in order, for the shipped Info.json and
// MainWindow.json. Progress goes to `log` (null: quiet).
BundleResult MakeBundle(const BundleOptions& options, const std::vector<std::string>& templates, std::FILE* log);

// The fewest posts along the terrain's longer side left when models are added.
constexpr int kMinTerrainPosts = 16;
