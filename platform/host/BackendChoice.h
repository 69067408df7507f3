// Which back-end a run uses, from the command line and the registry.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "Backend.h"
#include "Options.h"
#include "Script.h"

// One line a back-end for --backend list: "NAME  SUMMARY".
std::string PLBackendList();
// Makes the back-end the options ask for (--backend, --video, a script or
// snapshot: headless; else the default) and hands it the output file, if
// any. Answers nullptr with one line in `error` when it cannot be had.
std::unique_ptr<PLBackend> PLChooseBackend(const PLOptions& options, const std::vector<PLScriptCommand>& script,
                                           std::string& error);
// How long `script` runs on the virtual clock, not counting an early quit.
double PLScriptSeconds(const std::vector<PLScriptCommand>& script);
