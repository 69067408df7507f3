// Asking the window's views where on Earth their points are: the view under a
// point and, if it cannot say, its superviews; the scale of the front-most
// view with a camera.
#pragma once
#include <string>

#include "UIKit.h"

// What lies under `point` (window points): a line for people and one JSON
// object. False when no view under the point can say.
bool PLDescribePoint(UIWindow* window, CGPoint point, std::string& line, std::string& json);
// The same for the way from one point to another, asked of the views under the first.
bool PLDescribeSpan(UIWindow* window, CGPoint from, CGPoint to, std::string& line, std::string& json);
// The front-most shown view with a camera, with its pose; nullptr when there is none.
UIView* PLCameraView(UIWindow* window, PLCameraPose& pose);
