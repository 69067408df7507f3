// A program built from the platform's core and its headless back-end alone,
// with the tests' probe classes as its own: it must run a script with no
// window library linked in.
#include "UIKit.h"

int main(int argc, char* argv[]) {
  PLProgramIdentity identity;
  identity.name = "headless-probe";
  PLSetProgramIdentity(identity);
  return UIApplicationMain(argc, argv, nullptr, nullptr);
}
