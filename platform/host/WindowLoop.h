// The window's loop on the real clock.
#pragma once
#include "AppSession.h"
#include "Backend.h"

// Runs until a quit: lays out, fires due timers, shows the picture when it
// changed, waits for the next event or timer.
int PLRunWindowLoop(PLAppSession& session, PLBackend& backend);
