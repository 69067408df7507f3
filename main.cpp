// Program entry: hands control to the application machinery, which loads the
// main interface file and runs the event loop.
#include "UIKit.h"

int main(int argc, char* argv[]) {
  NSAutoreleasePool* pool = (new NSAutoreleasePool())->init();
  int retVal = UIApplicationMain(argc, argv, nullptr, nullptr);
  pool->release();
  return retVal;
}
