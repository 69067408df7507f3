// The model data unit: the one loaded model, as the program's global arrays,
// filled by the model file library's loader.
#include "data.h"

#include "modelfile/Load.h"

int32_t num_model_vertices = 0;
int32_t num_model_indicies = 0;
float* model_vertices = nullptr;
float* model_normals = nullptr;
uint8_t* model_colours = nullptr;
float* model_texture_coords = nullptr;
uint16_t* model_indicies = nullptr;

namespace {

modelfile::Arrays Held() {
  return {num_model_vertices, num_model_indicies,   model_vertices, model_normals,
          model_colours,      model_texture_coords, model_indicies};
}

void Hold(const modelfile::Arrays& a) {
  num_model_vertices = a.vertices;
  num_model_indicies = a.triangles;
  model_vertices = a.positions;
  model_normals = a.normals;
  model_colours = a.colours;
  model_texture_coords = a.texcoords;
  model_indicies = a.indices;
}

}  // namespace

int SetupModelData(const char* path) {
  // Counts the file does not give stay as they were, as fscanf leaves them.
  modelfile::Arrays arrays = Held();
  const modelfile::Verdict verdict = modelfile::Load(path, arrays, true).verdict;
  const bool loaded = verdict == modelfile::Verdict::kLoaded;
  // A file that could not be opened leaves the model as it was.
  if (!loaded && verdict != modelfile::Verdict::kNotOpened) modelfile::Release(arrays);
  Hold(arrays);
  return loaded ? 1 : 0;
}

void FreeModelData() {
  modelfile::Arrays arrays = Held();
  modelfile::Release(arrays);
  Hold(arrays);
}
