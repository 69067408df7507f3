// The second half of importing a model: what a reader gathered (ModelReader.h)
// made into what a model file can hold and the viewer shows well.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "Import.h"
#include "Mesh.h"
#include "ModelReader.h"

// A reader's colours of one part of a model (one mesh of one material) as the
// model file holds them: `rgba` 0..1, four a vertex, for `count` vertices,
// into `out` (four bytes a vertex). Colours are scaled for the viewer's light
// (kLitColourScale); a part whose alpha is 0 throughout is drawn opaque
// unless it asks to blend, as no file means a part to be invisible.
void ModelColours(const float* rgba, size_t count, bool blend, uint8_t* out);

// Welds the vertices that are the same, simplifies to the model file's
// vertex limit (or refuses, with options.simplify off), makes the missing
// normals, fits or scales the model and lays texture coordinates flat over
// the ground unless the file's are kept. Fills the counts and flags of
// `report` it decides; answers false with `error` set (one line naming
// `path`). Consumes `model`.
bool ProcessModel(ReadModel& model, const std::string& path, const ImportOptions& options, Mesh& out,
                  ImportReport& report, std::string& error);
