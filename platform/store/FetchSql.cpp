/*
 * Turns a FetchRequest into one SQLite SELECT and the values for its placeholders. compileFetch()
 * writes the column list, lets PredicateCompiler walk the predicate tree for the WHERE clause,
 * then adds the order and the window. Names go into the text quoted and checked against the model,
 * while compared values go into the bindings. Placeholders are positional, so text and bindings
 * must grow in the same order. The first error ends the walk with false, and the SQL is handed out
 * only on success.
 */
#include "platform/store/FetchSql.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "platform/base/Text.h"
#include "platform/store/StoreSchema.h"

namespace zuvo::platform {

namespace {

// Lists longer than this go in as one bound JSON array instead of one parameter per value.
constexpr size_t kMaxInlineListSize = 500;

std::string column(const std::string& alias, std::string_view name) { return alias + "." + quoteIdentifier(name); }

// Recursive compiler for one query. Conditions are appended to the caller's text and values to the
// shared bindings, so after a failure both may hold a partial result that must not be run.
class PredicateCompiler {
public:
  PredicateCompiler(const ObjectModel& model, std::vector<Value>& bindings, StoreError* error)
      : model_(model), bindings_(bindings), error_(error) {}

  // Appends a condition that is always 0 or 1 (never NULL), so NOT keeps its plain meaning.
  bool compile(const Predicate& predicate, const Entity& entity, const std::string& alias, std::string& out) {
    const Predicate::Node& n = predicate.node();
    switch (n.kind) {
      case Predicate::Kind::True: out += "1"; return true;
      case Predicate::Kind::Compare: return compileCompare(n, entity, alias, out);
      case Predicate::Kind::In: return compileIn(n, entity, alias, out);
      case Predicate::Kind::Contains:
      case Predicate::Kind::BeginsWith: return compileMatch(n, entity, alias, out);
      case Predicate::Kind::And:
      case Predicate::Kind::Or: {
        // An empty group gets its neutral value: AND over nothing is true, OR over nothing is
        // false. Without this the output would be "()", which is not valid SQL.
        if (n.children.empty()) {
          out += n.kind == Predicate::Kind::And ? "1" : "0";
          return true;
        }
        out += "(";
        for (size_t i = 0; i < n.children.size(); ++i) {
          if (i) out += n.kind == Predicate::Kind::And ? " AND " : " OR ";
          if (!compile(n.children[i], entity, alias, out)) return false;
        }
        out += ")";
        return true;
      }
      case Predicate::Kind::Not:
        out += "NOT (";
        if (!compile(n.children.at(0), entity, alias, out)) return false;
        out += ")";
        return true;
      case Predicate::Kind::RelatedTo: return compileRelatedTo(n, entity, alias, out);
      case Predicate::Kind::Any: return compileAny(n, entity, alias, out);
    }
    return fail("unknown predicate");
  }

private:
  bool fail(std::string message) {
    setStoreError(error_, StoreError::Code::Misuse, std::move(message));
    return false;
  }

  // Returns null with the error already set, so callers just return false.
  const Attribute* attributeOf(const Entity& entity, const std::string& key) {
    const Attribute* a = entity.attribute(key);
    if (!a) fail(entity.name + " has no attribute '" + key + "'");
    return a;
  }

  // Call this exactly where the returned "?" is appended. Binding early or out of turn would pair
  // later placeholders with the wrong values.
  std::string bind(Value v) {
    bindings_.push_back(std::move(v));
    return "?";
  }

  bool compileCompare(const Predicate::Node& n, const Entity& entity, const std::string& alias, std::string& out) {
    const Attribute* a = attributeOf(entity, n.key);
    if (!a) return false;
    auto v = normalizeForAttribute(*a, n.value);
    if (!v)
      return fail(entity.name + "." + a->name + " is " + attributeTypeName(a->type) + "; compared with " +
                  n.value.debugString());
    const std::string col = column(alias, a->name);
    // Null is written into the text and takes no binding. Ordering against null has no answer in
    // SQL, so it is refused as misuse.
    if (v->isNull()) {
      if (n.op == Predicate::Op::Equal)
        out += col + " IS NULL";
      else if (n.op == Predicate::Op::NotEqual)
        out += col + " IS NOT NULL";
      else
        return fail("only == and != compare with null");
      return true;
    }
    switch (n.op) {
      // IS and IS NOT give 0 or 1 even for a NULL column. With "=", a NULL row would yield NULL,
      // and a NOT around it would still drop the row.
      case Predicate::Op::Equal: out += col + " IS " + bind(std::move(*v)); return true;
      case Predicate::Op::NotEqual: out += col + " IS NOT " + bind(std::move(*v)); return true;
      // The guard keeps NULL out of the result: for a NULL column, "col < 5" is NULL, but 0 AND
      // NULL is 0. A surrounding NOT therefore matches that row.
      case Predicate::Op::Less:
        out += "(" + col + " IS NOT NULL AND " + col + " < " + bind(std::move(*v)) + ")";
        return true;
      case Predicate::Op::LessOrEqual:
        out += "(" + col + " IS NOT NULL AND " + col + " <= " + bind(std::move(*v)) + ")";
        return true;
      case Predicate::Op::Greater:
        out += "(" + col + " IS NOT NULL AND " + col + " > " + bind(std::move(*v)) + ")";
        return true;
      case Predicate::Op::GreaterOrEqual:
        out += "(" + col + " IS NOT NULL AND " + col + " >= " + bind(std::move(*v)) + ")";
        return true;
    }
    return fail("unknown comparison");
  }

  bool compileIn(const Predicate::Node& n, const Entity& entity, const std::string& alias, std::string& out) {
    const Attribute* a = attributeOf(entity, n.key);
    if (!a) return false;
    std::vector<Value> values;
    for (const Value& raw : n.values) {
      auto v = normalizeForAttribute(*a, raw);
      if (!v)
        return fail(entity.name + "." + a->name + " is " + attributeTypeName(a->type) + "; listed with " +
                    raw.debugString());
      if (!v->isNull()) values.push_back(std::move(*v));  // a null is never equal to anything
    }
    // Reached for an empty list and for one that held only nulls; both match no row.
    if (values.empty()) {
      out += "0";
      return true;
    }
    const std::string col = column(alias, a->name);
    out += "(" + col + " IS NOT NULL AND " + col + " IN (";
    // A list of 500 values takes 500 placeholders; one of 501 takes the JSON path below and a
    // single placeholder, which keeps long lists clear of SQLite's limit on bound parameters.
    if (values.size() <= kMaxInlineListSize) {
      for (size_t i = 0; i < values.size(); ++i) {
        if (i) out += ",";
        out += bind(std::move(values[i]));
      }
      out += "))";
      return true;
    }
    nlohmann::json list = nlohmann::json::array();
    for (const Value& v : values) {
      // JSON has no date type, so dates travel as their seconds since 1970; bools become 1 or 0.
      // Nulls were filtered out above.
      switch (v.type()) {
        case Value::Type::Text: list.push_back(*v.asText()); break;
        case Value::Type::Bool: list.push_back(*v.asBool() ? 1 : 0); break;
        case Value::Type::Int: list.push_back(*v.asInt()); break;
        case Value::Type::Double: list.push_back(*v.asDouble()); break;
        case Value::Type::Date: list.push_back(v.asDate()->secondsSince1970); break;
        default: break;
      }
    }
    // json_each() turns the array back into rows for IN. The replace handler makes dump()
    // substitute U+FFFD for invalid UTF-8, where the default handler would throw.
    out += "SELECT value FROM json_each(" +
           bind(Value(list.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace))) + ")))";
    return true;
  }

  bool compileMatch(const Predicate::Node& n, const Entity& entity, const std::string& alias, std::string& out) {
    const Attribute* a = attributeOf(entity, n.key);
    if (!a) return false;
    if (!a->searchable) return fail(entity.name + "." + a->name + " is not searchable");
    const std::string* needle = n.value.asText();
    if (!needle) return fail("a text match needs a text");
    const std::string col = column(alias, foldedColumnName(a->name));
    const std::string cmp = n.kind == Predicate::Kind::Contains ? " > 0" : " = 1";
    // instr() returns a 1-based position, or 0 when nothing is found. Searching "banana" for "an"
    // gives 2, so Contains matches and BeginsWith does not. Unlike LIKE, it treats % and _ as
    // plain characters. The needle is folded because the column searched is the folded one.
    out += "(" + col + " IS NOT NULL AND instr(" + col + ", " + bind(Value(foldForMatching(*needle))) + ")" + cmp + ")";
    return true;
  }

  bool compileRelatedTo(const Predicate::Node& n, const Entity& entity, const std::string& alias, std::string& out) {
    const Relationship* r = entity.relationship(n.key);
    if (!r || r->toMany) return fail(entity.name + " has no to-one relationship '" + n.key + "'");
    const std::string col = column(alias, r->name);
    // An invalid target asks for rows whose relationship is unset.
    if (!n.target.isValid()) {
      out += col + " IS NULL";
      return true;
    }
    // The column is compared by row number alone, so a target of another entity could match an
    // unrelated row with the same number.
    if (n.target.entity != r->destination)
      return fail(entity.name + "." + r->name + " cannot point at " + n.target.entity);
    out += col + " IS " + bind(Value(static_cast<long long>(n.target.row)));
    return true;
  }

  bool compileAny(const Predicate::Node& n, const Entity& entity, const std::string& alias, std::string& out) {
    const Relationship* r = entity.relationship(n.key);
    if (!r || !r->toMany) return fail(entity.name + " has no to-many relationship '" + n.key + "'");
    const Entity* dest = model_.entity(r->destination);
    if (!dest) return fail("unknown entity " + r->destination);
    // The counter never goes back, so nested and sibling subqueries get distinct aliases: the
    // outer table is t0, the first subquery t1, the next t2.
    const std::string inner = "t" + std::to_string(++aliases_);
    // The link is followed from the far side: a destination row belongs to this object when its
    // inverse column holds this row's Z_PK. The child condition is then compiled against the
    // destination entity under the inner alias.
    out += "EXISTS (SELECT 1 FROM " + quoteIdentifier(dest->name) + " AS " + inner + " WHERE " +
           column(inner, r->inverse) + " = " + column(alias, "Z_PK") + " AND ";
    if (!compile(n.children.at(0), *dest, inner, out)) return false;
    out += ")";
    return true;
  }

  const ObjectModel& model_;
  std::vector<Value>& bindings_;
  StoreError* error_;
  int aliases_ = 0;
};

}  // namespace

// An empty optional means the type does not fit, while a null input gives an engaged optional
// holding a null Value; callers must test the two separately. Conversions are few: for an Int
// attribute true becomes 1, for a Bool attribute 5 becomes true, and a Double attribute takes an
// int. A double is not accepted for an Int attribute.
std::optional<Value> normalizeForAttribute(const Attribute& attribute, const Value& value) {
  if (value.isNull()) return Value();
  switch (attribute.type) {
    case AttributeType::Text:
      if (value.isText()) return value;
      return std::nullopt;
    case AttributeType::Int:
      if (value.isInt()) return value;
      if (value.isBool()) return Value(*value.asBool() ? 1 : 0);
      return std::nullopt;
    case AttributeType::Bool:
      if (value.isBool()) return value;
      if (value.isInt()) return Value(*value.asInt() != 0);
      return std::nullopt;
    case AttributeType::Double:
      if (value.isDouble() || value.isInt()) return Value(*value.asDouble());
      return std::nullopt;
    case AttributeType::Date:
      if (value.isDate()) return value;
      return std::nullopt;
  }
  return std::nullopt;
}

// Code that reads rows by position depends on this order: Z_PK, the attributes, then the to-one
// relationships, each in entity order. To-many relationships are skipped, as their links sit in
// the destination's inverse column.
std::string selectColumns(const Entity& entity, const std::string& alias) {
  std::string out = column(alias, "Z_PK");
  for (const Attribute& a : entity.attributes) out += ", " + column(alias, a.name);
  for (const Relationship& r : entity.relationships) {
    if (!r.toMany) out += ", " + column(alias, r.name);
  }
  return out;
}

bool compileFetch(const ObjectModel& model, const FetchRequest& request, bool countOnly, CompiledQuery& out,
                  StoreError* error) {
  const Entity* entity = model.entity(request.entity);
  if (!entity) {
    setStoreError(error, StoreError::Code::Misuse, "unknown entity '" + request.entity + "'");
    return false;
  }
  // Cleared first because the compiler appends, so a reused CompiledQuery would otherwise keep old
  // bindings ahead of the new ones.
  out.sql.clear();
  out.bindings.clear();
  const std::string alias = "t0";
  std::string sql = "SELECT " + (countOnly ? std::string("1") : selectColumns(*entity, alias)) + " FROM " +
                    quoteIdentifier(entity->name) + " AS " + alias;
  if (request.predicate) {
    PredicateCompiler compiler(model, out.bindings, error);
    std::string where;
    if (!compiler.compile(*request.predicate, *entity, alias, where)) return false;
    sql += " WHERE " + where;
  }
  // Order cannot change a count, so sorting is left out, and sort keys are checked only for a real
  // fetch.
  if (!countOnly) {
    sql += " ORDER BY ";
    for (const SortDescriptor& s : request.sortDescriptors) {
      const Attribute* a = entity->attribute(s.key);
      if (!a) {
        setStoreError(error, StoreError::Code::Misuse, entity->name + " has no attribute '" + s.key + "' to sort by");
        return false;
      }
      sql += column(alias, a->name);
      // The collation must be registered on the connection that runs the query. Attributes that
      // are not text sort by value even when Localized is asked for.
      if (s.order == SortDescriptor::Order::Localized && a->type == AttributeType::Text)
        sql += " COLLATE ZUVO_LOCALIZED";
      sql += s.ascending ? " ASC, " : " DESC, ";
    }
    // The row key breaks ties, which makes the order total, so windows taken with different
    // offsets do not overlap on unchanged data. It also completes the list after the trailing
    // comma.
    sql += column(alias, "Z_PK") + " ASC";
  }
  // SQLite has no OFFSET without LIMIT, and a negative limit means none: limit 0 with offset 20
  // binds -1 and 20. These values come last, matching their place after the WHERE clause.
  if (request.fetchLimit > 0 || request.fetchOffset > 0) {
    sql += " LIMIT ? OFFSET ?";
    out.bindings.push_back(Value(static_cast<long long>(request.fetchLimit > 0 ? request.fetchLimit : -1)));
    out.bindings.push_back(Value(static_cast<long long>(request.fetchOffset > 0 ? request.fetchOffset : 0)));
  }
  // The count wraps the windowed query, so it respects the limit: 120 matching rows with a limit
  // of 50 count as 50. A LIMIT beside count(*) itself would only apply to the single result row.
  out.sql = countOnly ? "SELECT count(*) FROM (" + sql + ")" : sql;
  return true;
}

}  // namespace zuvo::platform
