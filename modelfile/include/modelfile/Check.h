// Finds out what is wrong with a model file, and where. The verdict is the
// loader's own (modelfile/Load.h): a file is refused exactly when the loader
// refuses it. The checker walks the file again with the loader's scanning
// core, value by value, only to explain: where a value is missing, what was
// written, what it loads as.
#pragma once

#include <string>
#include <vector>

namespace modelfile {

// Why path cannot be read as a file at all, or "" when it can.
std::string WhyUnreadable(const char* path);

struct ModelFindings {
  std::string refusal;                // why the loader refuses the file; "" when it takes it
  std::vector<std::string> problems;  // what is amiss in a file the loader takes, or led to the refusal
};

// Loads the model file at path, silently, and says what the loader makes of it.
ModelFindings ExamineModelFile(const char* path);

}  // namespace modelfile
