/*
 * Turns the text of an interface file into plain entries and stops at the first problem. After the
 * JSON parse, FileReader checks the top-level keys and then reads the sections in table order, so
 * the ids gathered from the objects are known when the delegate, outlets and actions refer to
 * them. The reader's sets and object count span the whole file, so uniqueness and limits hold
 * across nested subviews too. Messages gain their location inside the reader and the file's path
 * in PLParseInterface.
 */
#include "ui/InterfaceFile.h"

#include <cmath>
#include <set>

#include "UIKit.h"
#include "foundation/Json.h"
#include "foundation/Limits.h"
#include "foundation/Quote.h"
#include "foundation/TextFile.h"
#include "ui/Attributes.h"

using nlohmann::json;

namespace {

// Far more than any interface needs; each object may hold a drawing context,
// so a file must not be able to ask for more.
constexpr size_t kMaxObjects = 256;
// Bounds the recursion of readObject. Top-level objects are at depth 1, so depth 32 is still
// accepted and 33 is refused.
constexpr int kMaxDepth = 32;

// A JSON value in a message without writing out all of it.
std::string shown(const json& value) {
  return value.is_string() ? "\"" + PLQuote(value.get<std::string>()) + "\"" : std::string("a ") + value.type_name();
}

// The kind selects both the check in readAttribute and the stored type: CGRect for a rectangle,
// double for a mask or a flag, string for a colour or a text. A decoder that asks for another type
// finds nothing.
enum class Kind { Rect, Mask, Bool, Color, Text };
const std::map<std::string_view, Kind>& attributeKinds() {
  static const std::map<std::string_view, Kind> kinds = {
      {"frame", Kind::Rect},
      {"autoresizingMask", Kind::Mask},
      {"hidden", Kind::Bool},
      {"userInteractionEnabled", Kind::Bool},
      {"backgroundColor", Kind::Color},
      {"title", Kind::Text},
      {"highlightedTitle", Kind::Text},
      {"text", Kind::Text},
  };
  return kinds;
}

// Checks one JSON document against the file's layout. Every failure names
// where in the file it lies ("object 'map'", "outlet 3").
class FileReader {
 public:
  explicit FileReader(PLInterfaceFile& out) : out_(out) {}

  bool read(const json& doc, std::string& why);

 private:
  // One entry the top level may hold. `alone` checks it by itself, as the
  // file lists it; `linked` then reads it in the table's order, when what it
  // names (object ids above all) is known, and gets nullptr when the file
  // has no such entry. Either may be nullptr: nothing to do at that step.
  struct TopLevelEntry {
    std::string_view key;
    bool (FileReader::*alone)(const json& value, std::string& why);
    bool (FileReader::*linked)(const json* value, std::string& why);
  };
  static const TopLevelEntry kTopLevel[];

  static bool fail(std::string& why, std::string text) {
    why = std::move(text);
    return false;
  }

  // Only the form is checked here, as no object has been read in this pass; checkDelegate looks
  // the id up later.
  bool readDelegateId(const json& value, std::string& why) {
    if (!value.is_string()) return fail(why, "\"applicationDelegate\" must be an object id (a string)");
    out_.delegateId = value.get<std::string>();
    return true;
  }

  bool checkDelegate(const json*, std::string& why) {
    // An empty id passes and means that the file names no delegate.
    if (!out_.delegateId.empty() && !ids_.count(out_.delegateId))
      return fail(why, "\"applicationDelegate\" names no object: \"" + PLQuote(out_.delegateId) + "\"");
    return true;
  }

  bool readObjects(const json* list, std::string& why) {
    // This is the one section that must be present: a null list fails here, while readConnections
    // accepts it.
    if (!list || !list->is_array() || list->empty()) return fail(why, "\"objects\" must be a non-empty array");
    for (size_t i = 0; i < list->size(); ++i) {
      PLObjectEntry obj;
      if (!readObject((*list)[i], "object " + std::to_string(i + 1), 1, obj, why)) return false;
      out_.objects.push_back(std::move(obj));
    }
    return true;
  }

  bool readOutlets(const json* list, std::string& why) { return readConnections(list, false, why); }
  bool readActions(const json* list, std::string& why) { return readConnections(list, true, why); }

  bool readObject(const json& j, const std::string& where, int depth, PLObjectEntry& obj, std::string& why) {
    if (!j.is_object()) return fail(why, where + ": must be a JSON object");
    // Counted before the subviews are read and across the whole file, so the 257th object fails
    // however deeply it is nested.
    if (++objectCount_ > kMaxObjects)
      return fail(why, where + ": the file holds more than " + std::to_string(kMaxObjects) + " objects");
    if (depth > kMaxDepth)
      return fail(why, where + ": views are nested more than " + std::to_string(kMaxDepth) + " deep");
    // Messages use the position until an id is known. From then on the id names the object, and
    // its unnamed subviews are described from there.
    std::string name = where;
    if (j.contains("id")) {
      if (!j["id"].is_string() || j["id"].get<std::string>().empty())
        return fail(why, where + ": \"id\" must be a non-empty string");
      obj.id = j["id"].get<std::string>();
      name = "object '" + PLQuote(obj.id) + "'";
      if (!ids_.insert(obj.id).second) return fail(why, name + ": the id is used twice");
    }
    if (!j.contains("class") || !j["class"].is_string() || j["class"].get<std::string>().empty())
      return fail(why, name + ": \"class\" must name a class");
    obj.className = j["class"].get<std::string>();
    // Keys with a meaning of their own are handled one by one and end in continue; what is left
    // must be a view attribute, and readAttribute refuses names it does not know.
    for (const auto& [key, value] : j.items()) {
      if (key == "id" || key == "class" || key == "comment") continue;
      if (key == "subviews") {
        if (!value.is_array()) return fail(why, name + ": \"subviews\" must be an array");
        // Unnamed views inside unnamed views: "object 1, subview 2.1.3".
        const bool chain = obj.id.empty() && depth > 1;
        for (size_t i = 0; i < value.size(); ++i) {
          PLObjectEntry sub;
          // An id starts the description afresh: the third unnamed subview of 'map' is "object
          // 'map', subview 3" at any depth.
          std::string subName = name + (chain ? "." : ", subview ") + std::to_string(i + 1);
          if (!readObject(value[i], subName, depth + 1, sub, why)) return false;
          obj.subviews.push_back(std::move(sub));
        }
        continue;
      }
      if (key == "key") {
        // A value that is not a string becomes PLKeyNone, so one test refuses it together with
        // unknown key names.
        obj.key = value.is_string() ? PLKeyNamed(value.get<std::string>()) : PLKeyNone;
        if (obj.key == PLKeyNone)
          return fail(why, name + ": \"key\" must name a key, such as \"m\", \"f1\" or \"pageup\"");
        // The set covers the whole file, so a key has at most one holder and
        // PLInterface::controlForKey can stop at its first match.
        if (!keys_.insert(obj.key).second)
          return fail(why, name + ": the key \"" + std::string(PLKeyName(obj.key)) + "\" is given to two controls");
        continue;
      }
      if (key == "stateName") {
        if (!value.is_string() || value.get<std::string>().empty())
          return fail(why, name + ": \"stateName\" must be a non-empty string");
        obj.stateName = value.get<std::string>();
        if (!stateNames_.insert(obj.stateName).second)
          return fail(why, name + ": the state name \"" + PLQuote(obj.stateName) + "\" is used twice");
        continue;
      }
      if (key == "visibleAtLaunch") {
        if (!value.is_boolean()) return fail(why, name + ": \"visibleAtLaunch\" must be true or false");
        obj.visibleAtLaunch = value.get<bool>();
        continue;
      }
      if (!readAttribute(key, value, name, obj, why)) return false;
    }
    return true;
  }

  // Stores the value only once it has passed its check, so the entry never holds an attribute in a
  // wrong form.
  static bool readAttribute(const std::string& key, const json& value, const std::string& name, PLObjectEntry& obj,
                            std::string& why) {
    auto kind = attributeKinds().find(key);
    if (kind == attributeKinds().end()) return fail(why, name + ": unknown attribute \"" + PLQuote(key) + "\"");
    std::string bad = name + ": \"" + key + "\" ";
    switch (kind->second) {
      case Kind::Rect: {
        if (!value.is_array() || value.size() != 4) return fail(why, bad + "must be [x, y, width, height]");
        for (const json& n : value)
          if (!n.is_number()) return fail(why, bad + "must be [x, y, width, height] (numbers)");
        // Compared as double, before the values are narrowed to float. The negated test also
        // refuses a NaN, for which a plain greater-than would be false.
        for (const json& n : value)
          if (!(std::fabs(n.get<double>()) <= kPLMaxCoordinate))
            return fail(why, bad + "holds a number beyond " + std::to_string(long(kPLMaxCoordinate)) + " points");
        CGRect r =
            CGRectMake(value[0].get<float>(), value[1].get<float>(), value[2].get<float>(), value[3].get<float>());
        // Zero sizes and negative origins are allowed.
        if (r.size.width < 0 || r.size.height < 0) return fail(why, bad + "has a negative size");
        obj.attributes[key] = r;
        return true;
      }
      case Kind::Mask: {
        if (!value.is_array()) return fail(why, bad + "must be an array of flag names");
        unsigned mask = 0;
        for (const json& n : value) {
          // Flag 0 stands for a value that is no string as well as for an unknown name. An empty
          // array never gets here and leaves the mask at 0.
          unsigned flag = n.is_string() ? PLAutoresizingFlag(n.get<std::string>()) : 0;
          if (!flag) return fail(why, bad + "holds an unknown flag " + shown(n));
          mask |= flag;
        }
        obj.attributes[key] = double(mask);
        return true;
      }
      case Kind::Bool:
        if (!value.is_boolean()) return fail(why, bad + "must be true or false");
        obj.attributes[key] = value.get<bool>() ? 1.0 : 0.0;
        return true;
      case Kind::Color: {
        float rgba[4];
        if (!value.is_string() || !PLParseColor(value.get<std::string>(), rgba))
          return fail(why, bad + "must be a colour \"#rrggbb\" or \"#rrggbbaa\"");
        // The parsed channels are dropped and the text is kept; the parse here only makes sure
        // that decoding it later will succeed.
        obj.attributes[key] = value.get<std::string>();
        return true;
      }
      case Kind::Text:
        if (!value.is_string()) return fail(why, bad + "must be a string");
        obj.attributes[key] = value.get<std::string>();
        return true;
    }
    return true;
  }

  // Serves both sections, which differ in the key that holds the name and in "event", which
  // outlets refuse as unknown. It needs ids_ complete, so it must run after readObjects.
  bool readConnections(const json* listOrNull, bool actions, std::string& why) {
    if (!listOrNull) return true;
    const json& list = *listOrNull;
    const char* section = actions ? "actions" : "outlets";
    const char* nameKey = actions ? "action" : "outlet";
    if (!list.is_array()) return fail(why, std::string("\"") + section + "\" must be an array");
    for (size_t i = 0; i < list.size(); ++i) {
      const json& c = list[i];
      std::string where = std::string(nameKey) + " " + std::to_string(i + 1);
      if (!c.is_object()) return fail(why, where + ": must be a JSON object");
      PLConnectionEntry conn;
      for (const auto& [key, value] : c.items()) {
        if (key == "comment") continue;
        // Picks the member that this key fills. Null is left for "event", handled next, and for
        // unknown keys, refused after that.
        std::string* field = key == "from"    ? &conn.source
                             : key == "to"    ? &conn.destination
                             : key == nameKey ? &conn.name
                                              : nullptr;
        if (actions && key == "event") {
          // A value that is not a string becomes empty text, which matches neither event name. An
          // action takes a single event, so reacting to both needs two entries.
          std::string ev = value.is_string() ? value.get<std::string>() : "";
          if (ev == "touchUpInside") conn.events = UIControlEventTouchUpInside;
          else if (ev == "touchDown") conn.events = UIControlEventTouchDown;
          else return fail(why, where + ": \"event\" must be \"touchUpInside\" or \"touchDown\"");
          continue;
        }
        if (!field) return fail(why, where + ": unknown key \"" + PLQuote(key) + "\"");
        if (!value.is_string() || value.get<std::string>().empty())
          return fail(why, where + ": \"" + key + "\" must be a non-empty string");
        *field = value.get<std::string>();
      }
      // Empty values were refused above, so an empty member here means that its key was missing.
      if (conn.source.empty() || conn.destination.empty() || conn.name.empty())
        return fail(why, where + ": needs \"from\", \"" + nameKey + "\" and \"to\"");
      for (const std::string* id : {&conn.source, &conn.destination})
        if (!ids_.count(*id)) return fail(why, where + ": no object has the id \"" + PLQuote(*id) + "\"");
      // Without "event" the mask is still 0, which would match nothing in
      // sendActionsForControlEvents, so the action would never be sent.
      if (actions && conn.events == 0) conn.events = UIControlEventTouchUpInside;
      (actions ? out_.actions : out_.outlets).push_back(std::move(conn));
    }
    return true;
  }

  PLInterfaceFile& out_;
  std::set<std::string> ids_, stateNames_;
  std::set<PLKey> keys_;
  size_t objectCount_ = 0;
};

// Every entry the top level may hold; a new one is a row here. The linked
// step runs in this order: the objects first, as the rest name them.
const FileReader::TopLevelEntry FileReader::kTopLevel[] = {
    {"comment", nullptr, nullptr},
    {"objects", nullptr, &FileReader::readObjects},
    {"applicationDelegate", &FileReader::readDelegateId, &FileReader::checkDelegate},
    {"outlets", nullptr, &FileReader::readOutlets},
    {"actions", nullptr, &FileReader::readActions},
};

// Runs in two passes. The first looks at every top-level key before any object is read, so a
// misspelt section is reported ahead of errors inside the objects. The second follows the table
// and not the document.
bool FileReader::read(const json& doc, std::string& why) {
  if (!doc.is_object()) return fail(why, "the top level must be a JSON object");
  for (const auto& [key, value] : doc.items()) {
    const TopLevelEntry* entry = nullptr;
    for (const TopLevelEntry& e : kTopLevel)
      if (e.key == key) entry = &e;
    if (!entry) return fail(why, "unknown key \"" + PLQuote(key) + "\" at the top level");
    if (entry->alone && !(this->*entry->alone)(value, why)) return false;
  }
  for (const TopLevelEntry& e : kTopLevel) {
    if (!e.linked) continue;
    auto found = doc.find(std::string(e.key));
    // A missing entry arrives as nullptr, and the step itself decides whether that is an error.
    // checkDelegate ignores the value, as the first pass has already stored the id.
    if (!(this->*e.linked)(found == doc.end() ? nullptr : &*found, why)) return false;
  }
  return true;
}

}  // namespace

bool PLParseInterface(std::string_view text, const std::string& path, PLInterfaceFile& out, std::string& error) {
  json doc;
  std::string problem;
  if (!PLParseJson(text, doc, problem)) {
    error = path + ": " + problem;
    return false;
  }
  // Reset only once the JSON has parsed: after a syntax error `out` keeps its earlier content, and
  // after a layout error it may be partly filled. Use it only when the answer is true.
  out = PLInterfaceFile();
  out.path = path;
  std::string why;
  if (!FileReader(out).read(doc, why)) {
    error = path + ": " + why;
    return false;
  }
  return true;
}

bool PLReadInterfaceFile(const std::string& path, PLInterfaceFile& out, std::string& error) {
  std::string text;
  if (!PLReadTextFile(path, "interface file", kPLMaxJsonFile, text, error)) return false;
  return PLParseInterface(text, path, out, error);
}
