/*
 * Turns an object's identity into a dictionary value and back; reading rejects a missing or
 * wrongly typed field, an empty entity and a row below 1.
 */
#include "platform/store/ObjectId.h"

namespace zuvo::platform {

Value ObjectId::toValue() const {
  return Value::dict({{"entity", entity}, {"row", Value(static_cast<long long>(row))}});
}

std::optional<ObjectId> ObjectId::fromValue(const Value& value) {
  const Value* entity = value.find("entity");
  const Value* row = value.find("row");
  if (!entity || !entity->isText() || !row || !row->isInt()) return std::nullopt;
  ObjectId id{*entity->asText(), *row->asInt()};
  if (!id.isValid()) return std::nullopt;
  return id;
}

}  // namespace zuvo::platform
