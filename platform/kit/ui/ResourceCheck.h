// A program may check the files of its resource bundle, which only it knows,
// and say what is wrong with them. It registers its check when linked in (a
// static object); the host runs it whenever a bundle is opened and shows
// each line to the user.
#pragma once
#include <string>
#include <vector>

// Answers one line per problem, each naming its file; none for a sound
// bundle. `maxTextureSide` is the drawing context's limit, 0 when not known.
// Runs on a thread of its own: it must only read files.
using PLResourceCheck = std::vector<std::string> (*)(const std::string& bundleDir, int maxTextureSide);

// A line that starts with this prefix is a note: nothing goes wrong in this
// view, but it is worth knowing (say, for other devices). It goes to standard
// error like any line, and is not shown as a notice.
inline constexpr char kPLResourceNote[] = "note: ";
// Takes the prefix off a note; answers whether the line was one.
inline bool PLTakeResourceNote(std::string& line) {
  const bool note = line.rfind(kPLResourceNote, 0) == 0;
  if (note) line.erase(0, sizeof kPLResourceNote - 1);
  return note;
}

// Answers true, for use in the static object's initialiser.
bool PLRegisterResourceCheck(PLResourceCheck check);
// The check registered, or nullptr.
PLResourceCheck PLRegisteredResourceCheck();
