// Arbitrary bytes as an answer of the contacts lookup service.
//
// Input: the first byte is the number of hashes the request carried (0 to 255), the rest is the
// answer body. The handler's reading must never mark more hashes than the request carried, never
// a hash the request did not carry, and read the same body the same way twice.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "contacts/ContactLookupMessages.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t expected = data[0];
  const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
  std::vector<std::string> hashes;
  for (std::size_t i = 0; i < expected; ++i) hashes.push_back("h" + std::to_string(i % 97));

  const zuvo::ContactLookupAnswer answer = zuvo::parseContactLookupAnswer(body, expected);
  if (answer.found.size() > expected) std::abort();
  if (!answer.isObject && !answer.found.empty()) std::abort();
  const auto marked = zuvo::foundHashes(answer, hashes);
  for (const auto& h : marked) {
    bool carried = false;
    for (const auto& r : hashes) carried = carried || r == h;
    if (!carried) std::abort();
  }
  const zuvo::ContactLookupAnswer again = zuvo::parseContactLookupAnswer(body, expected);
  if (again.found != answer.found || again.isObject != answer.isObject) std::abort();
  return 0;
}
