#include "Tour.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr double kPi = 3.14159265358979323846;

// A point in the viewer's axes: x east, y north, z up (model units).
struct Vec {
  double x = 0, y = 0, z = 0;
};

Vec lerp(const Vec& a, const Vec& b, double t) {
  return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
}

// The track in the viewer's axes (the loader turns the file's (x, y, z) into
// (x, -z, y)), with repeated points dropped, and each point's distance along
// the ground from the first.
void groundPath(const PlaceTrack& track, std::vector<Vec>& points, std::vector<double>& along) {
  for (size_t i = 0; i + 2 < track.points.size(); i += 3) {
    const Vec v{track.points[i], -double(track.points[i + 2]), track.points[i + 1]};
    if (!points.empty() && std::hypot(v.x - points.back().x, v.y - points.back().y) == 0) continue;
    along.push_back(points.empty() ? 0 : along.back() + std::hypot(v.x - points.back().x, v.y - points.back().y));
    points.push_back(v);
  }
}

// The point `s` along the path (clamped to its ends).
Vec at(const std::vector<Vec>& points, const std::vector<double>& along, double s) {
  s = std::clamp(s, 0.0, along.back());
  const size_t i = size_t(std::upper_bound(along.begin(), along.end(), s) - along.begin());
  if (i == 0) return points.front();
  if (i >= points.size()) return points.back();
  const double span = along[i] - along[i - 1];
  return lerp(points[i - 1], points[i], span > 0 ? (s - along[i - 1]) / span : 0);
}

// The mean of the path over [s - w, s + w], the window narrowed near the ends
// so that it stays centred: the flight starts and ends over the track's ends.
Vec smoothed(const std::vector<Vec>& points, const std::vector<double>& along, double s, double w) {
  w = std::min({w, s, along.back() - s});
  if (w <= 0) return at(points, along, s);
  constexpr int kSamples = 16;
  Vec sum;
  for (int k = -kSamples; k <= kSamples; ++k) {
    const Vec p = at(points, along, s + w * k / kSamples);
    sum.x += p.x, sum.y += p.y, sum.z += p.z;
  }
  const double n = 2 * kSamples + 1;
  return {sum.x / n, sum.y / n, sum.z / n};
}

// The highest ground on the path within `w` of `s`: the camera clears it.
double highest(const std::vector<Vec>& points, const std::vector<double>& along, double s, double w) {
  double top = at(points, along, s).z;
  for (int k = -8; k <= 8; ++k) top = std::max(top, at(points, along, s + w * k / 8).z);
  return top;
}

}  // namespace

bool MakeTour(const Place& place, const PlaceTrack& track, const TourOptions& o, std::vector<TourPose>& poses,
              std::string& error) {
  std::vector<Vec> points;
  std::vector<double> along;
  groundPath(track, points, along);
  const double unitsPerMetre = 1 / place.metresPerUnit;
  if (points.size() < 2 || along.back() * place.metresPerUnit < 1) {
    error = "track '" + track.name + "' is shorter than a metre; a tour needs a track to follow";
    return false;
  }
  const double length = along.back(), lookAhead = o.lookAhead * unitsPerMetre;
  // Heights are drawn exaggerated; the clearance is too, so the camera keeps
  // the same look over the ground whatever the exaggeration.
  const double clearance = o.height * unitsPerMetre * place.exaggeration;
  const int steps = std::max(1, int(std::lround(o.seconds / o.step)));
  poses.clear();
  double previousPhi = 0;
  for (int k = 0; k <= steps; ++k) {
    const double s = length * k / steps;
    Vec camera = smoothed(points, along, s, lookAhead / 2);
    camera.z = std::max(camera.z, highest(points, along, s, lookAhead / 4)) + clearance;
    // The point looked at: ahead along the track, or past its end along its last direction.
    Vec target = smoothed(points, along, std::min(s + lookAhead, length), lookAhead / 4);
    if (s + lookAhead > length) {
      const Vec end = points.back(), before = at(points, along, length - std::min(length, lookAhead / 4));
      const double d = std::hypot(end.x - before.x, end.y - before.y), extra = s + lookAhead - length;
      if (d > 0) target.x += (end.x - before.x) / d * extra, target.y += (end.y - before.y) / d * extra;
    }
    const double dx = target.x - camera.x, dy = target.y - camera.y, dz = target.z - camera.z;
    const double flat = std::hypot(dx, dy);
    // The view looks along Rz(-phi) (0, -sin theta, -cos theta). As the
    // viewer's own orbit does, theta runs from 0 (straight down) to -90
    // (level), and then phi 0 looks north.
    double phi = flat > 0 ? std::atan2(dx, dy) * 180 / kPi : previousPhi;
    if (k > 0) phi = previousPhi + std::remainder(phi - previousPhi, 360.0);  // no turn the long way round
    previousPhi = phi;
    const double below = std::atan2(-dz, flat) * 180 / kPi;
    const double theta = -std::clamp(90 - below, 0.0, 90.0);
    // The translation puts the camera at the eye: (x, y, z) = -Rz(phi) camera.
    const double c = std::cos(phi * kPi / 180), sn = std::sin(phi * kPi / 180);
    poses.push_back({theta, phi, -(c * camera.x - sn * camera.y), -(sn * camera.x + c * camera.y), -camera.z});
  }
  return true;
}

std::string TourScript(const std::vector<TourPose>& poses, const TourOptions& o, const std::string& title) {
  std::string out = "# " + title + "\n";
  char line[200];
  std::snprintf(line, sizeof line, "# %.6g s, %.6g m above the ground, looking %.6g m ahead\n", o.seconds, o.height,
                o.lookAhead);
  out += line;
  const double step = poses.size() > 1 ? o.seconds / double(poses.size() - 1) : 0;
  for (size_t i = 0; i < poses.size(); ++i) {
    const TourPose& p = poses[i];
    if (i == 0) std::snprintf(line, sizeof line, "pose %.9g %.9g %.9g %.9g %.9g\n", p.theta, p.phi, p.x, p.y, p.z);
    else
      std::snprintf(line, sizeof line, "glide %.9g %.9g %.9g %.9g %.9g %.9g linear\n", step, p.theta, p.phi, p.x, p.y,
                    p.z);
    out += line;
  }
  return out;
}
