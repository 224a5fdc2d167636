/*
 * Checks the Value type together with its JSON and base64 text forms. Nested values are built with
 * Value::array and Value::dict, written by toJsonText and read back by parseJsonValue, and exact
 * equality decides whether anything was lost on the way. Bad text has to come back as an empty
 * result instead of an exception. The depth test also reads the log through LogCapture, since a
 * refusal for nesting has to leave a line there.
 */
#include "platform/base/Value.h"

#include <gtest/gtest.h>

#include "platform/base/Log.h"
#include "platform/base/ValueJson.h"

using namespace zuvo::platform;

TEST(ValueTest, TypesAreDistinctAndNumbersConvert) {
  EXPECT_NE(Value(false), Value());
  EXPECT_NE(Value(0), Value(false));
  EXPECT_NE(Value(1), Value(1.0));  // equality is exact, type included
  EXPECT_EQ(Value(3).asDouble(), 3.0);
  // The fraction is cut off: rounding would give 4.
  EXPECT_EQ(Value(3.9).asInt(), 3);
  EXPECT_FALSE(Value("1").asInt().has_value());
  EXPECT_FALSE(Value(1).asBool().has_value());
  EXPECT_EQ(Value().textOr("x"), "x");
}

TEST(ValueTest, DictionaryLookupAndDeepEquality) {
  Value a = Value::dict({{"k", Value::array({1, "two", Value::dict({{"n", Value()}})})}});
  Value b = Value::dict({{"k", Value::array({1, "two", Value::dict({{"n", Value()}})})}});
  EXPECT_EQ(a, b);
  ASSERT_NE(a.find("k"), nullptr);
  EXPECT_EQ(a.find("missing"), nullptr);
  // A lookup in something that is not a dictionary gives null, just like a missing key.
  EXPECT_EQ(Value(5).find("k"), nullptr);
  (*b.asDict())["k"].asArray()->push_back(Value(true));
  // Only an element two levels down in b has changed, so the comparison has to descend to see it.
  EXPECT_NE(a, b);
}

TEST(ValueJsonTest, RoundTripKeepsEveryType) {
  // -9007199254740993 is -(2^53 + 1), which no double can hold: a reader going through double
  // would return ...992. Value(1.0) has to come back as a double, because equality includes the
  // type.
  const Value cases[] = {
      Value(),
      Value(true),
      Value(-9007199254740993LL),
      Value(0.5),
      Value(1.0),
      Value("h\xC3\xA9llo"),
      Value(Bytes{0, 1, 2, 255, 254}),
      Value(Bytes{}),
      Value(Date{1767225600.5}),
      Value::array({}),
      Value::dict({{"a", Value::array({Value(Date{1}), Value(Bytes{7})})}, {"b", Value(false)}}),
  };
  for (const auto& v : cases) {
    auto back = parseJsonValue(toJsonText(v));
    ASSERT_TRUE(back.has_value()) << v.debugString();
    EXPECT_EQ(*back, v) << v.debugString();
  }
}

TEST(ValueJsonTest, MalformedTextIsRefusedWithoutThrowing) {
  for (const char* text : {"", "{", "{\"a\":}", "[1,2", "nul", "\"unterminated"}) {
    EXPECT_FALSE(parseJsonValue(text).has_value()) << text;
  }
}

namespace {

// Arrays ("[[[1]]]") or objects ("{"a":{"a":1}}") nested `depth` levels deep.
std::string nestedJson(int depth, bool objects) {
  std::string text;
  // An object level takes five characters to open and one to close, hence six per level, plus one
  // for the innermost 1; array levels need only two.
  text.reserve(static_cast<std::size_t>(depth) * 6 + 1);
  for (int i = 0; i < depth; ++i) text += objects ? "{\"a\":" : "[";
  text += "1";
  for (int i = 0; i < depth; ++i) text += objects ? "}" : "]";
  return text;
}

}  // namespace

TEST(ValueJsonTest, NestingPastTheLimitIsRefusedWithALogLineAndDeepTextDoesNotCrash) {
  struct Case {
    int depth;
    bool accepted;
  };
  for (bool objects : {false, true}) {
    for (const Case& c : {Case{1, true}, Case{kMaxJsonDepth, true}, Case{kMaxJsonDepth + 1, false}, Case{30000, false},
                          Case{1000000, false}}) {
      const std::string text = nestedJson(c.depth, objects);
      // A fresh capture for each case, made before parsing, so that a line logged for an earlier
      // depth is not counted here.
      LogCapture log;
      const auto value = parseJsonValue(text);
      EXPECT_EQ(value.has_value(), c.accepted) << c.depth << (objects ? " objects" : " arrays");
      EXPECT_EQ(parseJson(text).is_discarded(), !c.accepted) << c.depth;
      EXPECT_EQ(log.contains("nested deeper"), !c.accepted) << c.depth;
      if (c.accepted) {
        EXPECT_EQ(toJsonText(*value), text) << c.depth;
      }
    }
  }
}

TEST(ValueJsonTest, BracketsInsideStringsDoNotCountAsNesting) {
  const std::string brackets(5000, '[');
  for (const std::string& text : {"[\"" + brackets + "\"]", "{\"" + brackets + "\":\"\\\"" + brackets + "\"}"}) {
    EXPECT_EQ(jsonNestingDepth(text), 1) << text.substr(0, 20);
    EXPECT_TRUE(parseJsonValue(text).has_value()) << text.substr(0, 20);
  }
  // An escaped quote does not end the string: the brackets after it are still inside it.
  EXPECT_EQ(jsonNestingDepth("[\"\\\"[[[\"]"), 1);
  // Here the backslash is itself escaped, so the next quote does end the string and the two
  // brackets after it count: 1 + 2 = 3.
  EXPECT_EQ(jsonNestingDepth("[\"\\\\\",[[]]]"), 3);
}

TEST(Base64Test, KnownVectorsAndBadInput) {
  struct Case {
    std::string plain, encoded;
  } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}};
  for (auto& c : cases) {
    Bytes b(c.plain.begin(), c.plain.end());
    EXPECT_EQ(base64Encode(b), c.encoded);
    EXPECT_EQ(base64Decode(c.encoded), b);
  }
  // In turn: a length that is not a multiple of four, a single digit with too few bits for a byte,
  // data after padding, a character outside the alphabet, and padding in front.
  for (const char* bad : {"Zg=", "Z===", "Zg==Zg==", "Zm9*", "=Zm9"}) {
    EXPECT_FALSE(base64Decode(bad).has_value()) << bad;
  }
}
