// Where a bundle is written: a hidden folder beside the target (.NAME.part-XXXXXX)
// that only this run holds, swapped with the target in one step at the end, so
// that the target's name always holds the old bundle or the new one.
#pragma once
#include <string>

// The target may be new, an empty folder or an earlier bundle; a link, a
// device, a FIFO, a read-only folder and a folder holding other files are
// refused. `exists` tells whether there is a folder to replace.
bool CheckBundleTarget(const std::string& dir, bool& exists, std::string& error);

class PartFolder {
 public:
  PartFolder() = default;
  PartFolder(const PartFolder&) = delete;
  PartFolder& operator=(const PartFolder&) = delete;
  // Removes what runs for the same target left behind and no one holds any
  // more (a run killed outright), then makes this run's folder and holds it.
  bool Make(const std::string& target, std::string& error);
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  // Puts the folder in the target's place: swapped with an earlier one, which
  // is then removed, or moved to a name that is still free.
  bool Swap(const std::string& target, bool exists, std::string& error);
  // Removes the folder unless it was swapped in.
  ~PartFolder();

 private:
  std::string path_;
  int lock_ = -1;  // the folder, open and locked while this run holds it
};

// From now on SIGINT, SIGTERM and SIGHUP end the process `*worker` names (when
// above 0), remove the folder `part` ("": none) and end the run as the signal
// would. `worker` may be memory shared with a child that writes its id there.
void RemoveOnSignals(const std::string& part, volatile int* worker);
