// How a view's frame follows a change of its superview's size.
#pragma once
#include "Foundation.h"

// The frame a view with autoresizing mask `mask` gets when its superview's
// size goes from `oldSuper` to `newSuper`. On each axis the change is shared
// among the flexible parts (margin before, size, margin after) in proportion
// to their current lengths, or equally when all of them are zero.
CGRect PLAutoresizedFrame(CGRect frame, unsigned mask, CGSize oldSuper, CGSize newSuper);
