// The window's loop on the real clock.
#pragma once
#include <functional>

#include "AppSession.h"
#include "Backend.h"
#include "Recorder.h"

// Runs until a quit: lays out, fires due timers, shows the picture when it
// changed, waits for the next event or timer. A drop that asks for another
// place also ends it (see PLAppSession::takeOpenRequest). Events are written
// to `recorder` when there is one. `afterFirstFrame` runs once, as soon as a
// picture has been shown: work the first picture does not need waits for it.
int PLRunWindowLoop(PLAppSession& session, PLBackend& backend, PLRecorder* recorder = nullptr,
                    const std::function<void()>& afterFirstFrame = {});
// One frame of the same, for a back-end that calls the frames itself
// (PLBackend::callsFrames): what the back-end has waiting, then the due
// timers and the picture, without waiting; `afterShown` runs each time a
// picture was shown. Answers false once a quit (or a drop) ends the run.
bool PLRunWindowFrame(PLAppSession& session, PLBackend& backend, PLRecorder* recorder = nullptr,
                      const std::function<void()>& afterShown = {});
