/*
 * Checks how platform dictionaries become JS objects and how hex colour text is parsed. The nested
 * case shows which values survive. Text, numbers, booleans and null pass through. Byte blobs are
 * dropped, both as dictionary entries and as array elements. Dates become either text or a
 * millisecond count, depending on the second argument.
 */
#include "bridge/JSTypes.h"

#include <gtest/gtest.h>

#include "bridge/UIColorOstrel.h"

namespace ostrel {
namespace {

using platform::PlatformDictionary;
using platform::PlatformValue;

TEST(JSTypes, CoercesNestedValuesAndDropsBytes) {
  auto date = platform::Date(std::chrono::milliseconds(1700000000123LL));
  PlatformDictionary inner{{"n", 1}, {"when", date}};
  PlatformDictionary dict{
      {"text", "a"},
      {"real", 1.5},
      {"flag", true},
      {"none", platform::Null{}},
      {"bytes", platform::Bytes{1, 2}},
      {"list", platform::PlatformArray{PlatformValue(1), PlatformValue(platform::Bytes{3}), PlatformValue("x")}},
      {"inner", inner}};
  // With true, dates become ISO 8601 UTC text with milliseconds. The bytes element of the list is
  // removed, so the list shrinks from three items to two.
  auto asText = JSTypes::coerceDictionaryToJSObject(dict, true);
  EXPECT_EQ(asText["text"], "a");
  EXPECT_EQ(asText["real"], 1.5);
  EXPECT_EQ(asText["flag"], true);
  EXPECT_TRUE(asText["none"].is_null());
  EXPECT_FALSE(asText.contains("bytes"));
  EXPECT_EQ(asText["list"], JSValue::array({1, "x"}));
  EXPECT_EQ(asText["inner"]["when"], "2023-11-14T22:13:20.123Z");

  // With false, the same date becomes its millisecond count since the epoch, the value it was
  // built from.
  auto asTime = JSTypes::coerceDictionaryToJSObject(dict, false);
  EXPECT_EQ(asTime["inner"]["when"], 1700000000123LL);
}

TEST(JSTypes, AbsentDictionaryGivesEmptyObject) {
  // Even with no dictionary the result is an object, so callers can index it without a null check.
  auto out = JSTypes::coerceDictionaryToJSObject(std::nullopt);
  EXPECT_TRUE(out.is_object());
  EXPECT_TRUE(out.empty());
}

TEST(UIColorOstrel, HexText) {
  struct Case {
    const char* text;
    std::optional<platform::UIColor> expected;
  };
  // Only '#' followed by exactly six or eight hex digits parses, in either letter case. Eight
  // digits add alpha as the last byte over 255, so 80 gives 128/255. A missing '#', any other
  // length, non-hex characters and spaces all give no colour.
  const std::vector<Case> cases = {
      {"#FF0000", platform::UIColor{1, 0, 0, 1}},
      {"#00ff0080", platform::UIColor{0, 1, 0, 128 / 255.0}},
      {"#000000", platform::UIColor{0, 0, 0, 1}},
      {"#FFFFFF00", platform::UIColor{1, 1, 1, 0}},
      {"FF0000", std::nullopt},
      {"#FFF", std::nullopt},
      {"#FFFFF", std::nullopt},
      {"#FFFFFFF", std::nullopt},
      {"#FFFFFFFFF", std::nullopt},
      {"#GG0000", std::nullopt},
      {"#FF 000", std::nullopt},
      {"", std::nullopt},
      {"#", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = UIColorOstrel::color(c.text);
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (got) {
      EXPECT_DOUBLE_EQ(got->red, c.expected->red);
      EXPECT_DOUBLE_EQ(got->green, c.expected->green);
      EXPECT_DOUBLE_EQ(got->blue, c.expected->blue);
      EXPECT_DOUBLE_EQ(got->alpha, c.expected->alpha);
    }
  }
}

}  // namespace
}  // namespace ostrel
