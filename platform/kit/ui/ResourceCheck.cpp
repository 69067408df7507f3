/*
 * Keeps one function pointer for the whole program; a later registration replaces an earlier one.
 */
#include "ui/ResourceCheck.h"

namespace {
PLResourceCheck& registered() {
  static PLResourceCheck check = nullptr;
  return check;
}
}  // namespace

bool PLRegisterResourceCheck(PLResourceCheck check) {
  registered() = check;
  return true;
}

PLResourceCheck PLRegisteredResourceCheck() { return registered(); }
