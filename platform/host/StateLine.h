// The headless `state` line: what a script prints for `state` and a
// recording prints at its end.
#pragma once
#include <string>

#include "AppSession.h"

// One line of JSON (no newline): the views' own fields, the texts of the
// labels the interface file names ("stateName"), "titles" (the titles of the
// buttons it names), "framesDrawn", "time" and "active".
std::string PLStateLine(const PLAppSession& session);
