// What lies under a point of the view: rays against the loaded model's
// triangles, in the viewer's axes (x east, y north, z up).
#pragma once

struct GroundRay {
  double origin[3];
  double dir[3];
};

// The nearest point where the ray meets a triangle of the model, ahead of its
// origin. False when it meets none (or no model is loaded).
bool PickModel(const GroundRay& ray, double hit[3]);

// The height of the model's top surface at (x, y). False where there is none.
bool ModelHeightAt(double x, double y, double& z);
