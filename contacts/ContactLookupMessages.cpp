#include "contacts/ContactLookupMessages.h"

#include <nlohmann/json.hpp>

#include "platform/base/ValueJson.h"

namespace zuvo {

using nlohmann::json;

std::string contactLookupRequestBody(std::int64_t batch, const std::vector<std::string>& values, const std::string& me,
                                     bool refresh) {
  json body = {{"batch", batch}, {"values", values}, {"me", me}, {"refresh", refresh ? 1 : 0}};
  // With `replace`, invalid UTF-8 becomes U+FFFD; the default handler would throw here.
  return body.dump(-1, ' ', false, json::error_handler_t::replace);
}

namespace {

bool isTheNumberOne(const json& v) {
  if (v.is_number_integer()) return v.get<std::int64_t>() == 1;
  if (v.is_number_unsigned()) return v.get<std::uint64_t>() == 1;
  if (v.is_number_float()) return v.get<double>() == 1.0;
  return false;
}

}  // namespace

ContactLookupAnswer parseContactLookupAnswer(std::string_view body, std::size_t expected) {
  ContactLookupAnswer answer;
  if (body.size() > kMaxContactLookupAnswerBytes) return answer;
  const json root = platform::parseJson(body);
  if (root.is_discarded() || !root.is_object()) return answer;
  answer.isObject = true;
  auto batch = root.find("batch");
  if (batch != root.end() && batch->is_number_integer()) answer.batch = batch->get<std::int64_t>();
  auto values = root.find("values");
  if (values == root.end() || !values->is_array()) return answer;
  for (const json& v : *values) {
    if (answer.found.size() >= expected) break;
    answer.found.push_back(isTheNumberOne(v));
  }
  return answer;
}

std::set<std::string> foundHashes(const ContactLookupAnswer& answer, const std::vector<std::string>& requestHashes) {
  std::set<std::string> out;
  for (std::size_t i = 0; i < answer.found.size() && i < requestHashes.size(); ++i) {
    if (answer.found[i]) out.insert(requestHashes[i]);
  }
  return out;
}

}  // namespace zuvo
