// placeholder: the model data unit is being written
#include "data.h"
int32_t num_model_vertices = 0;
int32_t num_model_indicies = 0;
float* model_vertices = nullptr;
float* model_normals = nullptr;
uint8_t* model_colours = nullptr;
float* model_texture_coords = nullptr;
uint16_t* model_indicies = nullptr;
int SetupModelData(const char*) { return 0; }
void FreeModelData() {}
