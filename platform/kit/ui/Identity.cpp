/*
 * Holds the one program-wide identity record, which the setter replaces whole.
 */
#include "UIKit.h"

namespace {

PLProgramIdentity& identity() {
  static PLProgramIdentity id;
  return id;
}

}  // namespace

void PLSetProgramIdentity(const PLProgramIdentity& id) { identity() = id; }

const PLProgramIdentity& PLIdentity() { return identity(); }
