// Builds the objects an interface file describes (ui/InterfaceFile.h reads
// and checks the file): the application's first objects (delegate, window,
// views, controls), their outlets and actions.
//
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
#include <vector>

#include "UIKit.h"
#include "ui/InterfaceFile.h"
#include "ui/Keys.h"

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
