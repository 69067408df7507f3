// What a bundle keeps of where it is: its place.json, tracks and named places
// from vector files drawn into its map images, and the tracks in model units.
#pragma once
#include <string>
#include <vector>

#include "BundleOptions.h"
#include "DemTerrain.h"
#include "Overlay.h"

// Reads every --overlay file into the DEM's coordinate system. False with a
// one-line `error` naming the file.
bool ReadOverlays(const BundleOptions& options, const DemSource& dem, std::vector<OverlayFeatures>& out,
                  std::string& error);

// Draws the overlays into the PNG at `png` (covering the DEM's extent) and
// writes it again. Adds the labels placed and left out to `labels`.
bool DrawOverlaysIntoImage(const std::string& png, const GroundFrame& frame, const std::vector<OverlayFeatures>& files,
                           const std::vector<OverlayStyle>& styles, OverlayLabelCount& labels, std::string& error);

// Writes place.json: the DEM's system, the model's transform to it, and each
// overlay track on the terrain (heights from the posts, nx x ny at cell centres).
bool WritePlaceFile(const std::string& path, const BundleOptions& options, const DemSource& dem,
                    const std::vector<float>& metres, int nx, int ny, const std::vector<OverlayFeatures>& overlays,
                    std::string& error);
