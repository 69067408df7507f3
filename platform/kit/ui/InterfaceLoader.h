// The interface file: a JSON description of the application's first objects
// (delegate, window, views, controls), their attributes, outlets and actions.
//
// Loading runs in two steps. Reading checks the whole file and turns it into
// plain data, so a malformed file is refused before any object exists.
// Instantiating makes the objects through the class registry, decoding every
// view from its attributes (its initWithCoder runs), adds subviews in file
// order, then connects outlets, then actions, and shows the windows marked
// visible at launch.
#pragma once
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "UIKit.h"
#include "ui/KeyActions.h"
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
  std::vector<std::pair<PLKey, PLKeyAction>> actionKeys;  // "keys": the platform's actions, by key name
};

// Checks the text of an interface file. On failure answers false with one
// line in `error` that names the file and the problem.
bool PLParseInterface(std::string_view text, const std::string& path, PLInterfaceFile& out, std::string& error);
bool PLReadInterfaceFile(const std::string& path, PLInterfaceFile& out, std::string& error);

// The objects of a loaded interface.
struct PLInterface {
  std::vector<NSObject*> topLevel;                        // owned; subviews belong to their superview
  std::map<std::string, NSObject*, std::less<>> objects;  // every object made, by id; not owned
  NSObject* delegate = nullptr;                           // one of topLevel, or nullptr
  // In file order, not owned: the controls keys press, and the labels and
  // buttons whose text the `state` line reports.
  std::vector<std::pair<PLKey, UIControl*>> keys;
  std::vector<std::pair<std::string, UIView*>> reported;
  // Outlets from a view to a view that contains it: with the superview
  // holding the view and the outlet holding the superview, neither would be
  // freed. Release() clears them first.
  std::vector<std::pair<NSObject*, std::string>> outletsToContainers;

  NSObject* object(std::string_view id) const;
  UIControl* controlForKey(PLKey key) const;  // nullptr when the file gives the key to no control
  UIWindow* window() const;                   // the first top-level window shown at launch, else the first one
  // Frees everything: clears the outlets to containers, then frees the
  // top-level objects other than the delegate, then the delegate, whose
  // teardown lets go of what it holds.
  void release();
};

// Makes the objects of `contents`. `windowSize`, when given, replaces the size of
// the top-level windows before anything is decoded; their subviews' frames
// follow by their autoresizing masks, so views are made at their final size.
// On failure frees what it made and answers false with one line in `error`.
bool PLInstantiateInterface(const PLInterfaceFile& contents, std::optional<CGSize> windowSize, PLInterface& out,
                            std::string& error);

// The smallest window size at which the buttons, controls and labels of the
// file's first window, placed by their masks from the file's frames, all lie
// inside it without overlapping: at every size from there up to the file's
// own they fit, on each axis. {0, 0} when the file has no such window, or its
// controls do not fit even at its own size.
CGSize PLSmallestWindowSize(const PLInterfaceFile& contents);

// Makes sure the platform's own classes are linked in and registered by name.
void PLRegisterPlatformClasses();
