// Snapshots the user asks for with a key: the window's picture saved under a
// new name in a folder, never over an existing file.
#pragma once
#include <ctime>
#include <string>

#include "EAGL.h"

// "STEM-YYYYMMDD-HHMMSS.png" (the program's file stem) for the local time `when`; `copy` 2 and up
// adds "-2", "-3" ... before the extension.
std::string PLSnapshotName(std::time_t when, int copy = 1);

// Writes `picture` into `folder` under the first free name for `when`. On
// success answers true with the file's path in `path`; otherwise false with
// one line in `error`.
bool PLWriteNewSnapshot(const std::string& folder, std::time_t when, const PLImage& picture, std::string& path,
                        std::string& error);
