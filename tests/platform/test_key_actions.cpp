// The interface file's top-level "keys": keys for the platform's own actions,
// read with the file and refused with one line when wrong.
#include <gtest/gtest.h>

#include <string>

#include "ui/InterfaceLoader.h"

namespace {

// A file with a button on M and the given "keys" value.
std::string withKeys(const std::string& keys) {
  return R"({"objects": [{"class": "UIButton", "id": "a", "key": "m"}], "keys": )" + keys + "}";
}

}  // namespace

TEST(KeyActions, AreReadWithTheirKeys) {
  PLInterfaceFile contents;
  std::string error;
  ASSERT_TRUE(PLParseInterface(withKeys(R"({"d": "measure", "F2": "scaleAndNorth"})"), "t.json", contents, error))
      << error;
  // By name, as the file's object keeps them.
  const std::vector<std::pair<PLKey, PLKeyAction>> want = {{PLKeyF2, PLKeyAction::ScaleAndNorth},
                                                           {PLKeyD, PLKeyAction::Measure}};
  EXPECT_EQ(contents.actionKeys, want);
  // A file without them has none, as before.
  PLInterfaceFile plain;
  ASSERT_TRUE(PLParseInterface(R"({"objects": [{"class": "UIView"}]})", "t.json", plain, error)) << error;
  EXPECT_TRUE(plain.actionKeys.empty());
}

TEST(KeyActions, WrongOnesAreRefusedWithOneLine) {
  const struct {
    std::string keys;
    const char* message;
  } cases[] = {
      {R"(["d", "measure"])", "\"keys\" must be an object of key names and actions"},
      {R"({"hyper": "measure"})", "\"keys\": \"hyper\" is no key"},
      {R"({"d": "fly"})", "\"keys\": \"d\" must name an action (measure, scaleAndNorth)"},
      {R"({"d": 3})", "\"keys\": \"d\" must name an action"},
      {R"({"M": "measure"})", "\"keys\": \"M\": the key is given to a control or an action already"},
      {R"({"D": "measure", "d": "scaleAndNorth"})", "\"keys\": \"d\": the key is given to a control or an action"},
  };
  for (const auto& c : cases) {
    PLInterfaceFile contents;
    std::string error;
    EXPECT_FALSE(PLParseInterface(withKeys(c.keys), "t.json", contents, error)) << c.keys;
    EXPECT_EQ(error.rfind(std::string("t.json: ") + c.message, 0), 0u) << c.keys << "\n -> " << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
}
