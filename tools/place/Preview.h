// A small software picture of a model as the viewer's camera and light would
// show it, to judge the 3-D model while tuning (not used for the resources).
#pragma once
#include "Mesh.h"
#include "Raster.h"

namespace place {

// Camera as the viewer builds it: tilt `theta` and heading `phi` in degrees,
// eye `height` above the ground; a 640 x 960 picture.
Image preview(const Mesh& m, const Image& texture, double theta, double phi, double height);

}  // namespace place
