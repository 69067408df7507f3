// The command line: PROGRAM [--headless] [--size WxH] [--zoom N] [--bundle DIR]
// [--script FILE] [--snapshot FILE] [--record FILE] [--help] [--version] [DIR].
#pragma once
#include <string>
#include <vector>

struct PLOptions {
  bool headless = false;      // also implied by --script and --snapshot
  int width = 0, height = 0;  // points; 0: the window chooses (headless: the interface file's size)
  int zoom = 1;               // window pixels per point
  std::string bundle;         // empty: search the usual places
  std::string script;
  std::string snapshot;
  std::string record;   // the window's session is written here as a script
  std::string backend;  // --backend NAME; "list": list them; empty: the default
  std::string video;    // --video FILE: the script's frames as a video
  int fps = 30;         // --fps N, the video's frames a second
  bool clean = false;   // --clean: the video shows the drawing view alone
  bool help = false;
  bool version = false;

  bool runsHeadless() const { return headless || !script.empty() || !snapshot.empty() || !video.empty(); }
};

// Parses the arguments after the program name. On a bad command line answers
// false with one line in `error` naming the problem (the caller exits with 2).
bool PLParseOptions(const std::vector<std::string>& args, PLOptions& out, std::string& error);
// Every option, one line each.
std::string PLOptionsHelp();
