// The identity the program under test hands the platform, as main.cpp does,
// set before any test runs.
#include "UIKit.h"

namespace {

const bool identified = [] {
  PLProgramIdentity identity;
  identity.name = "Pelmira";
  identity.fileStem = "pelmira";
  identity.version = "1.0.0";
  identity.environmentPrefix = "PELMIRA_";
  PLSetProgramIdentity(identity);
  return true;
}();

}  // namespace
