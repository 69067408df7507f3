// Where `pelmira-model import` writes its model file: decided before the
// input is read, so that nothing is replaced that should not be.
#pragma once
#include <string>

#include "Mesh.h"

struct ImportTarget {
  std::string path;     // what is written: OUT, or where the link OUT points
  bool direct = false;  // a device or pipe: written into as it is, never renamed over
};

// Refuses (false, `error` one line naming OUT) an OUT that is the input
// itself, a folder, a block device or socket, a read-only file or one in a
// read-only folder, and a symbolic link unless `followLink`.
bool ChooseImportTarget(const std::string& in, const std::string& out, bool followLink, ImportTarget& target,
                        std::string& error);

// Writes the model file: through a temporary file and a rename, or straight
// into a device or pipe.
bool WriteImportTarget(const Mesh& mesh, const ImportTarget& target, std::string& error);
