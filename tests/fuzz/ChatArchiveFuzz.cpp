// Arbitrary bytes through the chat archive reader.
//
// Input: a whole archive file when it starts with the archive magic "ZVKA", else the payload alone
// (so that the fuzzer reaches the value decoder without having to forge the checksum). Every chat
// that is read must write back into an archive that reads into the same chat, and reading a payload
// in place must give the chat that the decoded tree gives (or none when it gives none).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>

#include "chat/ChatArchive.h"
#include "platform/base/Log.h"
#include "platform/foundation/KeyedArchive.h"

namespace {

using zuvo::ChatArchive;

void check(bool ok) {
  if (!ok) std::abort();
}

void roundTrip(const std::shared_ptr<zuvo::Chat>& chat) {
  check(chat != nullptr);
  const auto first = ChatArchive::chatDictionary(chat->snapshot());
  const auto bytes = ChatArchive::encode(*chat);
  check(!bytes.empty());
  const auto again = ChatArchive::decode(bytes);
  check(again != nullptr);
  check(again->Id() == chat->Id());
  check(again->numMessages() == chat->numMessages());
  check(ChatArchive::chatDictionary(again->snapshot()) == first);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = [] {
    zuvo::platform::setLogSink([](zuvo::platform::LogLevel, std::string_view, std::string_view) {});
    return true;
  }();
  (void)quiet;
  const std::span<const std::uint8_t> input(data, size);
  if (size >= 4 && std::memcmp(data, "ZVKA", 4) == 0) {
    if (auto chat = ChatArchive::decode(input)) roundTrip(chat);
    return 0;
  }
  std::shared_ptr<zuvo::Chat> viaTree;
  if (auto root = zuvo::platform::KeyedArchive::decodePayload(input)) viaTree = ChatArchive::chatFromDictionary(*root);
  const auto inPlace = ChatArchive::decodePayload(input);
  check((viaTree == nullptr) == (inPlace == nullptr));
  if (viaTree) {
    check(ChatArchive::chatDictionary(viaTree->snapshot()) == ChatArchive::chatDictionary(inPlace->snapshot()));
    roundTrip(viaTree);
  }
  return 0;
}
