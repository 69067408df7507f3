// The window's loop on the real clock.
#pragma once
#include "AppSession.h"
#include "Backend.h"
#include "Recorder.h"

// Runs until a quit: lays out, fires due timers, shows the picture when it
// changed, waits for the next event or timer. A drop that asks for another
// place also ends it (see PLAppSession::takeOpenRequest). Events are written
// to `recorder` when there is one.
int PLRunWindowLoop(PLAppSession& session, PLBackend& backend, PLRecorder* recorder = nullptr);
