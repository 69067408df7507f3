// The two model files: the flat plan and the 3-D town with its hill.
#pragma once
#include "Mesh.h"
#include "Place.h"
#include "Raster.h"

namespace place {

// Vertices a side of the plan's flat grid and of the relief's ground grid.
constexpr int kPlanGrid = 33;
constexpr int kReliefGrid = 65;

Mesh planModel();
Mesh reliefModel(const Place& pl);
// Top-down picture of a model's heights, to look at while tuning.
Image heightPicture(const Mesh& m);

// The relief ground as the model draws it: heights on a grid, linear within
// each grid triangle.
class Ground {
 public:
  // Flat ground when `t` is null.
  Ground(const Terrain* t, int n);
  double at(V2 p) const;  // pixels in, pixels out
  double node(int i, int j) const { return h_[static_cast<size_t>(j) * n_ + i]; }
  double spacing() const { return step_; }

 private:
  int n_;
  double step_;
  std::vector<double> h_;
};

}  // namespace place
