// Finding a model file among the application's resources and loading it.
#pragma once

// Looks up resource `name` of type "txt" in the main bundle, logs "[path]",
// loads it into the model arrays and logs "Bad Open" when that fails. A
// missing resource, or a path that does not fit the 512-byte path buffer,
// logs "Bad Open" and leaves the model arrays as they were.
void LoadModelResource(const char* name);
