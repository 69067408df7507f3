// Headless scripts run against a launched session on the virtual clock.
#pragma once
#include <string>
#include <vector>

#include "AppSession.h"
#include "Script.h"

// Runs `script`; with `snapshot` set, then lets 0.1 s of frames draw and
// writes the picture there. The frames go to `backend` (may be null; see
// PLFrameFeed), with `clean` the drawing view's alone. Answers the exit
// status (2 after a failed command, with one line in `error`).
int PLRunScript(PLAppSession& session, PLBackend* backend, const std::vector<PLScriptCommand>& script,
                const std::string& scriptPath, const std::string& snapshot, bool clean, std::string& error);
