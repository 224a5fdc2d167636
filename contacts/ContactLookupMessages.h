#pragma once
// The bodies of the contacts lookup service.
//
// Request: {"batch": n, "me": "<hash of the own globalized number>", "refresh": 0|1,
//           "values": ["<hash>", ...]}.
// Answer:  {"batch": n, "values": [1, 0, ...]}: one value per hash of the request, in order; 1 (the
//          JSON integer, or 1.0) marks a user of the service, anything else does not.
//
// An answer belongs to the request whose completion received it, so the hashes it marks are taken
// from that request, matched by position: never from the echoed "batch" and never from the store's
// rows at the time of the answer. Values past the request's hashes are ignored.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace zuvo {

std::string contactLookupRequestBody(std::int64_t batch, const std::vector<std::string>& values, const std::string& me,
                                     bool refresh);

struct ContactLookupAnswer {
  bool isObject = false;              // the body was a JSON object
  std::optional<std::int64_t> batch;  // its "batch", when an integer
  std::vector<bool> found;            // one per element of "values" (true for the number 1), at most `expected`
};

// Never throws; bodies over kMaxAnswerBytes are not read.
ContactLookupAnswer parseContactLookupAnswer(std::string_view body, std::size_t expected);
inline constexpr std::size_t kMaxContactLookupAnswerBytes = 1u << 20;

// The hashes of the request that the answer reports as users (each once).
std::set<std::string> foundHashes(const ContactLookupAnswer& answer, const std::vector<std::string>& requestHashes);

}  // namespace zuvo
