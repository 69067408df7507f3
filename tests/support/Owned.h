// Test ownership of reference-counted platform objects.
#pragma once
#include <memory>

#include "Foundation.h"

// Holds the one reference a new object starts with.
struct Releaser {
  void operator()(NSObject* o) const {
    if (o) o->release();
  }
};
template <class T>
using Owned = std::unique_ptr<T, Releaser>;
