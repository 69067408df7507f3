// The model data unit: the one loaded model, as seven global arrays that
// OpenGL ES reads directly as client-side vertex arrays.
#pragma once
#include <cstdint>

extern int32_t num_model_vertices;   // N
extern int32_t num_model_indicies;   // T, the number of triangles (3T indices)
extern float* model_vertices;        // 3N: x, y, z per vertex
extern float* model_normals;         // 3N
extern uint8_t* model_colours;       // 4N: r, g, b, a per vertex
extern float* model_texture_coords;  // 2N: s, t per vertex
extern uint16_t* model_indicies;     // 3T

// Loads the model file at `path` (UTF-8) into the arrays. Answers 1 when the
// model was loaded, 0 when it was not; a failed load leaves the model empty.
// Prints "v=%d i=%d\n" with the counts to standard output.
int SetupModelData(const char* path);
// Releases the arrays and leaves the model empty. Safe on an empty model.
void FreeModelData();
