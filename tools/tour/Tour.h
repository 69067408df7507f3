// A flight along a track: camera poses that follow the ground a set height
// above it, look ahead along the way and turn smoothly through its corners.
#pragma once
#include <string>
#include <vector>

#include "georef/Place.h"

struct TourOptions {
  double seconds = 30;     // the whole flight
  double height = 120;     // metres above the ground under the camera
  double lookAhead = 400;  // metres along the track to the point looked at
  double step = 0.5;       // seconds between poses
};

// The viewer's camera: tilt, heading (degrees), translation.
struct TourPose {
  double theta = 0, phi = 0, x = 0, y = 0, z = 0;
};

// Poses at 0, step, 2 step … seconds along `track` (x y z triples in
// model-file axes, on the ground). False with `error` when the track is too
// short to follow.
bool MakeTour(const Place& place, const PlaceTrack& track, const TourOptions& options, std::vector<TourPose>& poses,
              std::string& error);

// The script: a `pose` line, then one `glide … linear` line a step, with a
// comment naming the track and how it was made.
std::string TourScript(const std::vector<TourPose>& poses, const TourOptions& options, const std::string& title);
