// The application machinery's own entry points, behind UIApplicationMain.
#pragma once
#include <vector>

#include "Backend.h"
#include "UIKit.h"
#include "ui/AppSession.h"
#include "ui/Script.h"

// The shared application object: set at launch, cleared at teardown.
void PLSetSharedApplication(UIApplication* application);

// The window's loop on the real clock until a quit: lay out, fire due timers,
// show the picture when it changed, wait for the next event or timer.
int PLRunWindowLoop(PLAppSession& session, PLBackend& backend);

// Runs a script on the virtual clock; with `snapshot` set, then lets 0.1 s of
// frames draw and writes the picture there. Answers the exit status (2 after
// a failed command, with one line in `error`).
int PLRunScript(PLAppSession& session, const std::vector<PLScriptCommand>& script, const std::string& scriptPath,
                const std::string& snapshot, std::string& error);
