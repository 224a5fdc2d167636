/*
 * Checks the chat model without a manager or network: ids made from phone numbers, participants,
 * messages, the order of chats and preview thumbnails. Tables of cases pair an input with its
 * expected result, and small helpers build messages and chats with chosen ids and dates. Time,
 * random numbers and the JPEG encoder are process-wide, so tests that depend on them put in their
 * own through scoped objects that undo the change on leaving. Many tests also open a temporary
 * home first, which supplies the own country and number that completing a short number needs.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>

#include "chat/Chat.h"
#include "chat/ChatArchive.h"
#include "chat/ChatFileNames.h"
#include "chat/ChatImageCodec.h"
#include "chat/ChatMediaMessage.h"
#include "chat/ChatParticipant.h"
#include "chat/ChatPreviewThumbnail.h"
#include "platform/media/ImageCodec.h"
#include "contacts/Md5HexString.h"
#include "platform/base/Clock.h"
#include "platform/base/Crypto.h"
#include "tests/chat/ChatTestHome.h"

namespace zuvo {
namespace {

using platform::Bytes;
using platform::Date;
using platform::ui::Image;
using testing::ChatTestHome;

// Takes a copy, so the caller's vector keeps its order whatever the hash does with its argument.
// The permutation loop below depends on that.
std::string idOf(std::vector<std::string> numbers) { return Chat::hashForParticipantNumbers(numbers); }

TEST(ChatIdTest, SamePeopleGiveOneIdWhateverTheOrderAndWriting) {
  // The own number matters here: "123-4567" has no area code and takes 555 from it.
  ChatTestHome home("us", "5551234567");
  struct Case {
    std::vector<std::string> numbers;
    std::string joined;  // the stripped numbers in the order the id is made of
  };
  // Each number is stripped to its digits without the country code, the results are sorted as text
  // and joined without a separator, and the id is the MD5 of that. "555-987-0000" and "+1 555 123
  // 9999" become 5559870000 and 5551239999; the latter sorts first, giving 55512399995559870000.
  const Case cases[] = {
      {{"5551234567"}, "5551234567"},
      {{"+1 555 123 4567"}, "5551234567"},
      {{"(555) 123-4567"}, "5551234567"},
      {{"123-4567"}, "5551234567"},  // completed from the own number
      {{"555-987-0000", "+1 555 123 9999"}, "55512399995559870000"},
      {{"+1 555 123 9999", "555-987-0000"}, "55512399995559870000"},
      // Character by character, not by numeric value: 1000... sorts before 9999...
      {{"99999999999", "100000000000"}, "10000000000099999999999"},
      {{"100000000000", "99999999999"}, "10000000000099999999999"},
      // A number that is a prefix of another sorts first.
      {{"55512345678", "5551234567"}, "555123456755512345678"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.joined);
    const std::string id = idOf(c.numbers);
    EXPECT_EQ(id, md5HexString(c.joined));
    // The id must also pass the check for names of chat files.
    EXPECT_TRUE(ChatFileNames::isValidChatId(id));
  }
  // Three people in every order.
  std::vector<std::string> three = {"5550000003", "5550000001", "5550000002"};
  // next_permutation goes through all 6 orders only when it starts from the sorted one.
  std::sort(three.begin(), three.end());
  const std::string expected = idOf(three);
  do {
    EXPECT_EQ(idOf(three), expected);
  } while (std::next_permutation(three.begin(), three.end()));
}

TEST(ChatParticipantTest, KeepsTheGivenNumberAndItsDigitsAndTrimsTheFullName) {
  ChatTestHome home;
  struct Case {
    std::string first, last, number;
    std::string digits, fullName;
  };
  // The number's digits are kept as given, including a leading 1, unlike in the chat id. The full
  // name joins first and last with a space and trims the ends only: " Ann\n" and "Lee \t" give
  // "Ann\n Lee", with the inner line break kept. An empty part leaves no stray space.
  const Case cases[] = {
      {"Ann", "Lee", "+1 (555) 123-4567", "15551234567", "Ann Lee"},
      {"", "Lee", "555", "555", "Lee"},
      {"Ann", "", "", "", "Ann"},
      {"", "", "x", "", ""},
      {" Ann\n", "Lee \t", "5", "5", "Ann\n Lee"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number + "/" + c.fullName);
    auto p = ChatParticipant::initWithFirstName(c.first, c.last, c.number);
    EXPECT_EQ(p->firstName(), c.first);
    EXPECT_EQ(p->lastName(), c.last);
    EXPECT_EQ(p->phoneNumber(), c.digits);
    // The number as written survives next to its digits.
    EXPECT_EQ(p->addressBookNumber(), c.number);
    EXPECT_EQ(p->fullName(), c.fullName);
  }
}

// Hands out a fixed list of numbers, then zeros.
class ScriptedRandom final : public platform::RandomSource {
public:
  explicit ScriptedRandom(std::deque<std::uint64_t> values) : values_(std::move(values)) {}
  std::uint64_t nextU64() override {
    // Running out isn't an error: code that draws more often than scripted gets 0, so a loop that
    // redraws on -1 still ends.
    if (values_.empty()) return 0;
    const auto v = values_.front();
    values_.pop_front();
    return v;
  }

private:
  std::deque<std::uint64_t> values_;
};

// Replaces the process-wide random source for one scope.
class ScopedRandom {
public:
  // The current source is saved in the initializer, before the body replaces it.
  explicit ScopedRandom(std::shared_ptr<platform::RandomSource> source) : previous_(platform::currentRandomPtr()) {
    platform::setCurrentRandom(std::move(source));
  }
  ~ScopedRandom() { platform::setCurrentRandom(previous_); }

private:
  std::shared_ptr<platform::RandomSource> previous_;
};

TEST(ChatMediaMessageTest, RandomIdsTakeAnyBitPatternButNeverTheRefresherMark) {
  // An id is the low 32 bits of a draw, read as signed. 0xFFFFFFFF and 0x1234FFFFFFFF both give -1
  // and are drawn again; 0x80000000 gives the smallest int32 and is accepted. In the second call
  // 0x12300000007 drops its upper bits and gives 7.
  ScopedRandom random(std::make_shared<ScriptedRandom>(
      std::deque<std::uint64_t>{0xFFFFFFFFu, 0x1234FFFFFFFFull, 0x80000000u, 0x12300000007ull}));
  EXPECT_EQ(ChatMediaMessage::randomMessageId(), std::numeric_limits<std::int32_t>::min());  // -1 twice redrawn
  EXPECT_EQ(ChatMediaMessage::randomMessageId(), 7);
}

// Installs a JPEG encoder for one scope; leaving it sets none, rather than the one before.
class ScopedJpegEncoder {
public:
  // A stand-in JPEG encoder whose output length is 10 bytes per pixel column.
  ScopedJpegEncoder() {
    ChatImageCodec::setJpegEncoder([](const Image& image, double quality) -> std::optional<Bytes> {
      // Any quality other than 1.0 counts as a failed encoding, so the sizes expected below also
      // prove the quality that was asked for.
      if (quality != 1.0) return std::nullopt;
      return Bytes(static_cast<size_t>(image.width()) * 10, 0xFF);
    });
  }
  ~ScopedJpegEncoder() { ChatImageCodec::setJpegEncoder({}); }
};

TEST(ChatMediaMessageTest, ShortConstructorsSetKindSizesAndTheCurrentTime) {
  ChatTestHome home;
  // A quarter second is exact in a double, so the date can be compared for equality.
  platform::ScopedManualClock clock(1'800'000'000.25);
  ScopedJpegEncoder jpeg;
  const Bytes movie(1234, 7);
  const Bytes voice(29 * 50, 3);
  const Image photo(40, 30);
  const Image thumb(8, 8);

  auto text = ChatMediaMessage::initWithMessage(std::string("hi"), true);
  EXPECT_EQ(text->type(), ChatMessageType::Text);
  EXPECT_EQ(text->message(), "hi");
  EXPECT_EQ(text->status(), ChatMessageStatus::New);
  EXPECT_TRUE(text->isOutgoing());
  EXPECT_EQ(text->dateSentOrReceived(), Date{1'800'000'000.25});
  // Absent, not an empty text.
  EXPECT_FALSE(text->fromName());
  EXPECT_EQ(text->numBytesContent(), 0);

  auto video = ChatMediaMessage::initWithImageOrVideo(movie, thumb, 12, true);
  EXPECT_EQ(video->type(), ChatMessageType::Video);
  EXPECT_EQ(video->numBytesContent(), 1234);
  // The thumbnail is 8 pixels wide, so the encoder returns 8 * 10 = 80 bytes.
  EXPECT_EQ(video->numBytesThumbnail(), 80);
  EXPECT_EQ(video->contentLength(), 12);

  auto image = ChatMediaMessage::initWithImageOrVideo(photo, thumb, 0, false);
  EXPECT_EQ(image->type(), ChatMessageType::Image);
  EXPECT_EQ(image->numBytesContent(), 400);  // the JPEG length, not the pixel count
  EXPECT_EQ(image->numBytesThumbnail(), 80);
  EXPECT_FALSE(image->isOutgoing());

  auto audio = ChatMediaMessage::initWithAudio(voice, 1, true);
  EXPECT_EQ(audio->type(), ChatMessageType::VoiceNote);
  EXPECT_EQ(audio->numBytesContent(), 29 * 50);
  EXPECT_EQ(audio->numBytesThumbnail(), 0);
  EXPECT_FALSE(audio->unheardAudio());

  // The full constructor keeps sizes that are given.
  ChatMediaMessage::Fields f;
  // The content has 1450 bytes but the size given is 5. The size is worked out from the content
  // when none is given, and must not replace one that is.
  f.type = ChatMessageType::VoiceNote;
  f.mediaContent = voice;
  f.numBytesContent = 5;
  EXPECT_EQ(ChatMediaMessage::initWithId(f)->numBytesContent(), 5);
}

TEST(ChatMediaMessageTest, WithoutAJpegEncoderImageSizesStayUnknown) {
  ChatTestHome home;
  // No encoder is installed here, so the size can't be worked out and stays 0; making the message
  // still succeeds.
  auto image = ChatMediaMessage::initWithImageOrVideo(Image(4, 4), Image(2, 2), 0, true);
  EXPECT_EQ(image->numBytesContent(), 0);
  EXPECT_EQ(image->numBytesThumbnail(), 0);
}

TEST(ChatMessageTypeTest, WireCodesBothWays) {
  struct Case {
    std::optional<std::int32_t> wire;
    std::optional<ChatMessageType> type;
  };
  // An absent code, 0 and -1 all mean text. Unknown codes such as 40, 1 and -2 give no type at
  // all, so the caller can tell them from text.
  const Case received[] = {
      {std::nullopt, ChatMessageType::Text},
      {0, ChatMessageType::Text},
      {-1, ChatMessageType::Text},
      {20, ChatMessageType::Image},
      {30, ChatMessageType::Video},
      {11, ChatMessageType::VoiceNote},
      {40, std::nullopt},
      {1, std::nullopt},
      {-2, std::nullopt},
  };
  for (const Case& c : received) {
    // 999 is just a label for the absent code in the trace.
    SCOPED_TRACE(c.wire.value_or(999));
    EXPECT_EQ(chatMessageTypeForWireMediaType(c.wire), c.type);
  }
  EXPECT_EQ(wireMediaTypeForChatMessageType(ChatMessageType::Text), 0);
  EXPECT_EQ(wireMediaTypeForChatMessageType(ChatMessageType::Image), 20);
  EXPECT_EQ(wireMediaTypeForChatMessageType(ChatMessageType::Video), 30);
  EXPECT_EQ(wireMediaTypeForChatMessageType(ChatMessageType::VoiceNote), 11);
  // A value outside the enum falls back to the image code instead of failing.
  EXPECT_EQ(wireMediaTypeForChatMessageType(static_cast<ChatMessageType>(9)), 20);
}

// A message with a chosen date and id; the text follows from the id, as in "m7".
std::shared_ptr<ChatMediaMessage> messageAt(double seconds, std::int32_t id,
                                            ChatMessageStatus status = ChatMessageStatus::New) {
  ChatMediaMessage::Fields f;
  f.Id = id;
  f.message = "m" + std::to_string(id);
  f.dateSentOrReceived = Date{seconds};
  f.status = status;
  return ChatMediaMessage::initWithId(f);
}

// A chat whose participants have their number as first name, for tests in which names don't
// matter.
std::shared_ptr<Chat> chatOf(std::vector<std::string> numbers) {
  Chat::Participants participants;
  for (const auto& n : numbers) participants.push_back(ChatParticipant::initWithFirstName(n, "", n));
  return Chat::initWithParticipants(participants);
}

TEST(ChatTest, ANewChatTakesItsIdFromItsParticipants) {
  ChatTestHome home;
  auto chat = Chat::initWithParticipants({ChatParticipant::initWithFirstName("Ann", "Lee", "5550000002"),
                                          ChatParticipant::initWithFirstName("Bob", "", "5550000001")});
  // The numbers are listed in the opposite order to the participants, and the id is still the
  // same.
  EXPECT_EQ(chat->Id(), idOf({"5550000001", "5550000002"}));
  // Sorting is for the id alone: the participants keep the order they were given in.
  EXPECT_EQ(chat->participantNumbers(), (std::vector<std::string>{"5550000002", "5550000001"}));
  EXPECT_EQ(chat->participantFullNamesAsString(), "Ann Lee, Bob");
  EXPECT_EQ(chat->numParticipants(), 2u);
  EXPECT_EQ(chat->participantAtIndex(1)->firstName(), "Bob");
  // An index past the end gives null, so callers have to check the result.
  EXPECT_EQ(chat->participantAtIndex(2), nullptr);
  EXPECT_FALSE(chat->hasUnread());
  EXPECT_FALSE(chat->lastPTTDate());
}

TEST(ChatTest, AddMessageRefusesASecondIdWhateverElseDiffers) {
  ChatTestHome home;
  auto chat = chatOf({"5550000001"});
  auto first = messageAt(100, -42);
  EXPECT_TRUE(chat->addMessage(first));
  // Differs from the first message in type, direction and date; the equal id is enough for a
  // refusal.
  ChatMediaMessage::Fields other;
  other.Id = -42;
  other.type = ChatMessageType::VoiceNote;
  other.isOutgoing = true;
  other.dateSentOrReceived = Date{999};
  EXPECT_FALSE(chat->addMessage(ChatMediaMessage::initWithId(other)));
  // 42 and -42 are different ids, so the sign counts.
  EXPECT_TRUE(chat->addMessage(messageAt(50, 42)));
  ASSERT_EQ(chat->numMessages(), 2u);
  // The first message stays at index 0 although the second has the earlier date: the list keeps
  // insertion order and isn't sorted by date.
  EXPECT_EQ(chat->messageAtIndex(0), first);
  EXPECT_EQ(chat->messageAtIndex(2), nullptr);
  EXPECT_EQ(chat->indexOfMessage(first.get()), 0u);
  // The very object, not an equal one.
  EXPECT_EQ(chat->indexOfMessage(messageAt(100, -42).get()), Chat::kNotFound);
}

// The ids a chat holds follow its list however it was filled: added, replaced, or read back from its
// archive.
TEST(ChatTest, DuplicatesAreFoundAfterTheListIsReplacedOrReadBack) {
  ChatTestHome home;
  auto chat = chatOf({"5550000001"});
  for (std::int32_t id : {1, 2, 3}) ASSERT_TRUE(chat->addMessage(messageAt(id, id)));
  // Replaces ids 1, 2 and 3 by 2 and 7. Ids 1 and 3 must be forgotten and 7 known from here on, or
  // a duplicate would slip in or a new message be refused.
  chat->setMessages({messageAt(10, 2), messageAt(11, 7)});
  EXPECT_TRUE(chat->addMessage(messageAt(12, 1)));   // no longer held
  EXPECT_FALSE(chat->addMessage(messageAt(13, 7)));  // held since the replacement
  EXPECT_FALSE(chat->addMessage(messageAt(14, 2)));
  EXPECT_TRUE(chat->holdsMessageId(7));
  EXPECT_FALSE(chat->holdsMessageId(3));
  ASSERT_TRUE(chat->save());
  // Saving clears the mark for unsaved messages, and the next addition sets it again.
  EXPECT_FALSE(chat->hasUnsavedMessages());
  EXPECT_TRUE(chat->addMessage(messageAt(15, 8)));
  EXPECT_TRUE(chat->hasUnsavedMessages());

  const auto bytes = ChatArchive::encode(*chat);
  auto back = ChatArchive::decode(bytes);
  ASSERT_TRUE(back);
  // 2 and 7 from the replacement, then 1 and 8 added: four messages.
  EXPECT_EQ(back->numMessages(), 4u);
  // Decoding has to rebuild the held ids along with the list, or these would be taken a second
  // time.
  for (std::int32_t id : {2, 7, 1, 8}) EXPECT_FALSE(back->addMessage(messageAt(20, id))) << id;
  // Id 3 went away with the replacement, so it is free and makes the fifth message.
  EXPECT_TRUE(back->addMessage(messageAt(21, 3)));
  EXPECT_EQ(back->numMessages(), 5u);
}

TEST(ChatTest, LatestActivityFollowsTheLastInsertedMessageAndLaterPushToTalk) {
  ChatTestHome home;
  // Fixes the creation time at 5000, the result for a chat with neither messages nor push-to-talk.
  platform::ScopedManualClock clock(5000);
  struct Case {
    const char* what;
    std::vector<double> messageDates;
    std::optional<double> ptt;
    double latest;
  };
  // The last inserted message sets the date even if it is older than another message or than the
  // chat: {9000, 6000} gives 6000 and {100} gives 100, not 5000. A push-to-talk date replaces it
  // when later, so 7000 wins over 6000 and 5500 doesn't.
  const Case cases[] = {
      {"nothing: created", {}, std::nullopt, 5000},
      {"push-to-talk only", {}, 7000, 7000},
      {"push-to-talk later than the message", {6000}, 7000, 7000},
      {"push-to-talk equal to the message", {6000}, 6000, 6000},
      {"push-to-talk earlier", {6000}, 5500, 6000},
      {"last inserted decides, not the latest", {9000, 6000}, std::nullopt, 6000},
      {"older than created still counts", {100}, std::nullopt, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto chat = chatOf({"5550000001"});
    std::int32_t id = 1;
    for (double d : c.messageDates) chat->addMessage(messageAt(d, id++));
    if (c.ptt) chat->setLastPTTDate(Date{*c.ptt});
    EXPECT_EQ(chat->mostRecentMessageDate(), Date{c.latest});
  }
}

TEST(ChatTest, DescendingCompareSortsTheMostRecentFirst) {
  ChatTestHome home;
  auto old = chatOf({"5550000001"});
  old->addMessage(messageAt(100, 1));
  auto recent = chatOf({"5550000002"});
  recent->addMessage(messageAt(300, 1));
  // Has no messages, so its push-to-talk date of 200 places it between the other two.
  auto middle = chatOf({"5550000003"});
  middle->setLastPTTDate(Date{200});
  auto same = chatOf({"5550000004"});
  same->addMessage(messageAt(200, 1));

  std::vector<std::shared_ptr<Chat>> chats = {old, middle, recent};
  // A negative result means the left chat is more recent, which makes it usable as the "comes
  // before" of std::sort.
  std::sort(chats.begin(), chats.end(),
            [](const auto& a, const auto& b) { return a->mostRecentMessageDescendingCompare(*b) < 0; });
  EXPECT_EQ(chats, (std::vector<std::shared_ptr<Chat>>{recent, middle, old}));
  EXPECT_LT(recent->mostRecentMessageDescendingCompare(*old), 0);
  EXPECT_GT(old->mostRecentMessageDescendingCompare(*recent), 0);
  // 200 from push-to-talk and 200 from a message tie with 0; the source of the date makes no
  // difference.
  EXPECT_EQ(middle->mostRecentMessageDescendingCompare(*same), 0);
}

TEST(ChatTest, ClearingInTransitStatusesTouchesOnlyMessagesInTransit) {
  ChatTestHome home;
  auto chat = chatOf({"5550000001"});
  // Positions 1 and 4 are in transit and must become unconfirmed; the other three keep their
  // status.
  const ChatMessageStatus before[] = {ChatMessageStatus::New, ChatMessageStatus::InTransit,
                                      ChatMessageStatus::Delivered, ChatMessageStatus::Unconfirmed,
                                      ChatMessageStatus::InTransit};
  const ChatMessageStatus after[] = {ChatMessageStatus::New, ChatMessageStatus::Unconfirmed,
                                     ChatMessageStatus::Delivered, ChatMessageStatus::Unconfirmed,
                                     ChatMessageStatus::Unconfirmed};
  // The index serves as date and id, so the ids differ and no message is refused as a duplicate.
  for (int i = 0; i < 5; ++i) chat->addMessage(messageAt(i, i, before[i]));
  chat->clearAllInTransitStatuses();
  for (int i = 0; i < 5; ++i) EXPECT_EQ(chat->messageAtIndex(i)->status(), after[i]) << i;
}

}  // namespace
}  // namespace zuvo

namespace zuvo {
namespace {

using platform::Bytes;
using platform::ui::Image;

TEST(ChatPreviewThumbnailTest, JpegAndPngPreviewsBecomeRoundedSquaresWithinTheLimits) {
  // Twice as wide as high, so a square result shows that the shape of the preview isn't carried
  // over.
  const Image wide = Image::solid(200, 100, platform::ui::Color::rgb(0, 1, 0));
  const auto jpeg = platform::media::ImageCodec::encodeJpeg(wide, 1.0);
  const auto png = platform::media::ImageCodec::encodePng(wide);
  // 4097 pixels wide but just 8 high: the width alone must be reason enough to refuse it, though
  // it is a valid JPEG.
  const auto huge = platform::media::ImageCodec::encodeJpeg(Image::solid(4097, 8, platform::ui::Color::black()), 0.5);
  ASSERT_TRUE(jpeg && png && huge);
  for (const Bytes* preview : {&*jpeg, &*png}) {
    const auto thumb = ChatPreviewThumbnail::thumbnailFromPreview(*preview);
    ASSERT_TRUE(thumb);
    EXPECT_EQ(thumb->size(), (platform::ui::Size{64, 64}));
    // The top 8 bits of a pixel are its alpha: 0 in the corner is fully transparent, 0xFF in the
    // middle fully opaque.
    EXPECT_EQ(thumb->pixelAt(0, 0) >> 24, 0u) << "rounded corner";
    EXPECT_EQ(thumb->pixelAt(32, 32) >> 24, 0xFFu);
  }
  EXPECT_FALSE(ChatPreviewThumbnail::thumbnailFromPreview(*huge)) << "wider than a preview may be";
  // Bytes that are no image give no thumbnail.
  EXPECT_FALSE(ChatPreviewThumbnail::thumbnailFromPreview(Bytes{'<', 'h', 't', 'm', 'l', '>'}));
}

}  // namespace
}  // namespace zuvo

namespace zuvo {
namespace {

// The texts of a message share one block: each keeps its own value (absent, empty or long)
// whatever is done to the others.
TEST(ChatMediaMessageTest, EachTextKeepsItsOwnValueWhateverHappensToTheOthers) {
  using Getter = std::optional<std::string> (ChatMediaMessage::*)() const;
  using Setter = void (ChatMediaMessage::*)(std::optional<std::string>);
  // Getter and setter of each text as a pair, so one loop can cover them all. The order here is
  // the index into `expected`.
  const std::pair<Getter, Setter> texts[] = {
      {&ChatMediaMessage::fromName, &ChatMediaMessage::setFromName},
      {&ChatMediaMessage::message, &ChatMediaMessage::setMessage},
      {&ChatMediaMessage::contentFilePath, &ChatMediaMessage::setContentFilePath},
      {&ChatMediaMessage::thumbnailFilePath, &ChatMediaMessage::setThumbnailFilePath},
      {&ChatMediaMessage::contentUrl, &ChatMediaMessage::setContentUrl},
      {&ChatMediaMessage::thumbnailUrl, &ChatMediaMessage::setThumbnailUrl},
  };
  // Absent and empty must stay distinct. The long value has 302 bytes, as its last character takes
  // two. The last one has a zero byte inside and needs its length of 3 given, since it would
  // otherwise end after "a".
  const std::optional<std::string> values[] = {std::nullopt, std::string(), std::string("x"),
                                               std::string(300, 'y') + "\xC3\xA9", std::string("a\0b", 3)};
  auto m = ChatMediaMessage::initWithMessage(std::nullopt, true);
  // Starts with all texts absent, which matches a message made without a text.
  std::vector<std::optional<std::string>> expected(std::size(texts));
  for (size_t round = 0; round < 3; ++round) {
    for (size_t t = 0; t < std::size(texts); ++t) {
      // Moves on by two values a round: the first text gets values 0, 2 and 4, so it goes from
      // absent to "x" to the one with the zero byte. Texts thus grow and shrink while their
      // neighbours hold something else.
      const auto& value = values[(t + round * 2) % std::size(values)];
      (m.get()->*texts[t].second)(value);
      expected[t] = value;
      // All texts are read again after every single change, so damage to a neighbour shows at the
      // step that caused it.
      for (size_t k = 0; k < std::size(texts); ++k) {
        SCOPED_TRACE(std::to_string(round) + "/" + std::to_string(t) + "/" + std::to_string(k));
        EXPECT_EQ((m.get()->*texts[k].first)(), expected[k]);
      }
    }
  }
  // The exported fields must agree with the getters; the first and the last text are compared
  // here, and all of them through the copy below.
  const auto f = m->fields();
  EXPECT_EQ(f.fromName, expected[0]);
  EXPECT_EQ(f.thumbnailUrl, expected[5]);
  // A message made from fields holds the same texts.
  auto copy = ChatMediaMessage::initWithId(f);
  for (size_t k = 0; k < std::size(texts); ++k) EXPECT_EQ((copy.get()->*texts[k].first)(), expected[k]);
}

}  // namespace
}  // namespace zuvo
