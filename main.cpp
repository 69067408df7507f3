// Program entry: hands control to the application machinery, which loads the
// main interface file and runs the event loop.
#include "UIKit.h"

int main(int argc, char* argv[]) {
  PLProgramIdentity identity;
  identity.name = "Pelmira";
  identity.title = "Pelmira";
  identity.fileStem = "pelmira";
  identity.version = PELMIRA_VERSION;
  identity.environmentPrefix = "PELMIRA_";
  // The installed data, then the source tree's (a run from a build folder).
  identity.dataFolders = {PELMIRA_DATADIR, PELMIRA_SOURCE_RESOURCES};
  PLSetProgramIdentity(identity);
  NSAutoreleasePool* pool = (new NSAutoreleasePool())->init();
  int retVal = UIApplicationMain(argc, argv, nullptr, nullptr);
  pool->release();
  return retVal;
}
