#include "ModelResource.h"

#include <cstring>

#include "Foundation.h"
#include "data.h"

void LoadModelResource(const char* name) {
  std::optional<std::string> path = NSBundle::mainBundle()->pathForResource(name, "txt");
  char buffer[512];
  // A longer path would not fit the buffer: refuse it like a file that cannot be opened.
  if (!path || path->size() >= sizeof buffer) {
    if (path) NSLog("the model file's path is %zu bytes long; at most %zu fit", path->size(), sizeof buffer - 1);
    NSLog("Bad Open");
    return;
  }
  memcpy(buffer, path->c_str(), path->size() + 1);
  NSLog("[%s]", buffer);
  if (SetupModelData(buffer) == 0) NSLog("Bad Open");
}
