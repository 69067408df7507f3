#include "ModelReader.h"

// Each reader is a file of its own; it is known here by its reading function.
bool ReadWithAssimp(const std::string& path, ImportOptions::Up up, ReadModel& out,
                    std::string& error);  // ReadAssimp.cpp

namespace {

bool AnyFile(const std::string&) { return true; }

// Tried in order. Assimp reads some forty formats and says itself when it
// cannot read a file, so it comes last and takes whatever the rows above leave.
const ModelReaderKind kReaders[] = {
    {AnyFile, ReadWithAssimp},
};

}  // namespace

const ModelReaderKind& ModelReaderFor(const std::string& path) {
  for (const ModelReaderKind& kind : kReaders)
    if (kind.takes(path)) return kind;
  return kReaders[std::size(kReaders) - 1];
}
