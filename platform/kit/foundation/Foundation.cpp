// Object model: reference counting, class registry, property lock.
#include "Foundation.h"

#include <functional>
#include <string>
#include <unordered_map>

namespace {
// Function-local so registration from any static initialiser finds it built.
std::unordered_map<std::string, const Class*>& registry() {
  static std::unordered_map<std::string, const Class*> classes;
  return classes;
}
}  // namespace

void NSRegisterClass(const Class* cls) { registry()[cls->name] = cls; }

const Class* NSClassFromString(std::string_view name) {
  auto it = registry().find(std::string(name));
  return it == registry().end() ? nullptr : it->second;
}

NSObject* NSObject::retain() {
  ++refs_;
  return this;
}

void NSObject::release() {
  if (--refs_ == 0) dealloc();
}

void NSObject::dealloc() { delete this; }

bool NSObject::setValueForKey(std::string_view, NSObject*) { return false; }

SEL NSObject::selectorForName(std::string_view) const { return nullptr; }

std::mutex& NSPropertyLock(const void* address) {
  // Striped like the platform's: a few locks shared by all properties.
  static std::mutex locks[8];
  return locks[(reinterpret_cast<uintptr_t>(address) >> 4) % 8];
}
