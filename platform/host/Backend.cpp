#include "Backend.h"

namespace {

// A function-local static, so registering from another file's static
// initialiser does not depend on the order files are initialised in.
PLBackendFactory& windowFactory() {
  static PLBackendFactory make = nullptr;
  return make;
}

}  // namespace

bool PLRegisterWindowBackend(PLBackendFactory make) {
  windowFactory() = make;
  return true;
}

std::unique_ptr<PLBackend> PLMakeWindowBackend() {
  PLBackendFactory make = windowFactory();
  return make ? make() : nullptr;
}
