// The interface file read into plain data: its objects with their checked
// attributes, outlets and actions. Reading checks the whole file, so a
// malformed one is refused before any object exists; it makes no objects and
// asks nothing of the class registry (ui/InterfaceLoader.h builds them).
#pragma once
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "CoreGraphics.h"
#include "ui/Keys.h"

// An attribute value after checking: numbers (also flags and masks), texts, rectangles.
using PLAttribute = std::variant<double, std::string, CGRect>;

struct PLObjectEntry {
  std::string id;  // empty: nothing refers to the object
  std::string className;
  std::map<std::string, PLAttribute, std::less<>> attributes;
  bool visibleAtLaunch = false;
  PLKey key = PLKeyNone;  // "key": the key that presses this control
  std::string stateName;  // "stateName": reports the label's text or the button's title under this name
  std::vector<PLObjectEntry> subviews;
};

// An outlet sets `name` on `source` to `destination`; an action makes the
// control `source` send the selector `name` to `destination` on `events`.
struct PLConnectionEntry {
  std::string source, name, destination;
  unsigned events = 0;  // actions only
};

struct PLInterfaceFile {
  std::string path;        // for messages
  std::string delegateId;  // the application delegate; empty when the file names none
  std::vector<PLObjectEntry> objects;
  std::vector<PLConnectionEntry> outlets, actions;
};

// Checks the text of an interface file. On failure answers false with one
// line in `error` that names the file and the problem.
bool PLParseInterface(std::string_view text, const std::string& path, PLInterfaceFile& out, std::string& error);
bool PLReadInterfaceFile(const std::string& path, PLInterfaceFile& out, std::string& error);
