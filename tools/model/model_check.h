// Finds out what is wrong with a model file, and where, for pelmira-model. The
// loader only answers whether a file loaded; this reads the file again the
// plain way, with the C library's formatted input, field by field.
#pragma once

#include <string>
#include <vector>

// Why path cannot be read as a file at all, or "" when it can.
std::string WhyUnreadable(const char* path);

struct ModelFindings {
  std::string refusal;                // why the loader refuses the file; "" when it takes it
  std::vector<std::string> problems;  // what is amiss in a file the loader takes
};

// Reads the model file at path and says what the loader makes of it.
ModelFindings ExamineModelFile(const char* path);
