#include "contacts/ContactLookupMessages.h"

#include <gtest/gtest.h>

#include "platform/base/ValueJson.h"

namespace zuvo {
namespace {

// The bodies are compared as exact text, so key order and spacing count, and refresh must be 0 or
// 1 and not a boolean.
TEST(ContactLookupMessagesTest, TheRequestCarriesBatchHashesOwnHashAndRefresh) {
  EXPECT_EQ(contactLookupRequestBody(2, {"aa", "bb"}, "me", false),
            R"({"batch":2,"me":"me","refresh":0,"values":["aa","bb"]})");
  EXPECT_EQ(contactLookupRequestBody(1, {"aa"}, "me", true), R"({"batch":1,"me":"me","refresh":1,"values":["aa"]})");
}

// Only a number equal to 1 counts as found, so 1.0 does while 2, "1" and true do not. A missing or
// non-array "values" still leaves isObject true, but with no flags at all.
TEST(ContactLookupMessagesTest, AnswersAreReadByPositionUpToTheRequestsCount) {
  struct Case {
    const char* body;
    std::size_t expected;
    bool isObject;
    std::vector<bool> found;
  };
  const Case cases[] = {
      {R"({"batch": 0, "values": [1, 0, 1]})", 3, true, {true, false, true}},
      {R"({"batch": 0, "values": [1, 0, 1, 1]})", 2, true, {true, false}},
      {R"({"values": [1.0, 1.5, -1, 2, "1", true, null, {}]})",
       8,
       true,
       {true, false, false, false, false, false, false, false}},
      {R"({"batch": 0})", 3, true, {}},
      {R"({"values": 1})", 3, true, {}},
      {"[1, 1]", 2, false, {}},
      {"", 2, false, {}},
      {"{\"values\": [1", 2, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const ContactLookupAnswer answer = parseContactLookupAnswer(c.body, c.expected);
    EXPECT_EQ(answer.isObject, c.isObject);
    EXPECT_EQ(answer.found, c.found);
  }
  // The flags at positions 1 and 2 both belong to "b", which the set holds once.
  EXPECT_EQ(foundHashes(parseContactLookupAnswer(R"({"values": [0, 1, 1]})", 3), {"a", "b", "b"}),
            (std::set<std::string>{"b"}));
  EXPECT_TRUE(parseContactLookupAnswer(std::string(kMaxContactLookupAnswerBytes + 1, ' '), 1).found.empty());
}

TEST(ContactLookupMessagesTest, AnAnswerNestedPastTheJsonLimitIsNoObject) {
  for (int depth : {platform::kMaxJsonDepth, 30000}) {
    // The object and "values" are two levels; the second value nests the rest.
    const std::string body =
        R"({"values": [1, )" + std::string(depth - 2, '[') + "1" + std::string(depth - 2, ']') + "]}";
    const ContactLookupAnswer answer = parseContactLookupAnswer(body, 2);
    EXPECT_EQ(answer.isObject, depth == platform::kMaxJsonDepth) << depth;
    EXPECT_EQ(answer.found, depth == platform::kMaxJsonDepth ? std::vector<bool>({true, false}) : std::vector<bool>())
        << depth;
  }
}

}  // namespace
}  // namespace zuvo
