#pragma once
// Strict JSON for the pet service's records.
//
// The records are decoded all or nothing: a value of the wrong JSON type
// anywhere, a number with a fraction in an integer field or a null inside a
// list or map fails the whole record. The readers below throw
// NuveloJson::Invalid; each record's decode() catches it at its boundary,
// so callers only ever see a record or nothing.
//
// Replies over kMaxBytes or nested deeper than kMaxDepth are treated
// as no reply: they could only come from a broken or hostile service, and
// re-encoding a deep tree would recurse without bound.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brim {

namespace NuveloJson {

using Json = nlohmann::json;

inline constexpr std::size_t kMaxBytes = 4 * 1024 * 1024;
inline constexpr int kMaxDepth = 64;

// Parses a document whose top-level value is an object or an array, within
// the size and depth caps. Invalid UTF-8, trailing bytes and comments fail.
std::optional<Json> parse(std::string_view bytes);

struct Invalid {};

// The member under key, or nullptr when it is absent or null.
const Json* member(const Json& object, const char* key);

// Field readers: throw Invalid when the value has another kind.
std::int64_t integer(const Json& v);  // whole number within int64, any notation
double number(const Json& v);        // any number
std::string text(const Json& v);     // strings only
bool flag(const Json& v);            // true/false only
const Json& object(const Json& v);   // objects only

template <class T, class Read>
void field(const Json& obj, const char* key, std::optional<T>& out, Read read) {
  if (const Json* v = member(obj, key)) out = read(*v);
}

// A field the record cannot do without: absent or null fails it.
template <class Read>
auto required(const Json& obj, const char* key, Read read) {
  const Json* v = member(obj, key);
  if (!v) throw Invalid{};
  return read(*v);
}

// A JSON array whose elements all decode (a null element fails).
template <class Read>
auto listOf(const Json& v, Read read) {
  using T = decltype(read(v));
  if (!v.is_array()) throw Invalid{};
  std::vector<T> out;
  out.reserve(v.size());
  for (const Json& e : v) out.push_back(read(e));
  return out;
}

// A JSON object whose values all decode (a null value fails).
template <class Read>
auto mapOf(const Json& v, Read read) {
  using T = decltype(read(v));
  std::map<std::string, T> out;
  for (auto it = object(v).begin(); it != v.end(); ++it) out.emplace(it.key(), read(it.value()));
  return out;
}

// Loosely typed values (gesture extras, action results): a value of the
// wrong kind counts as absent.
// The member under key, null included; nullptr when absent or when v is not an object.
const Json* valueAt(const Json& v, const char* key);
std::optional<std::int64_t> asInteger(const Json* v);
std::optional<std::string> asText(const Json* v);
// A list whose elements are all texts; anything else counts as absent.
std::optional<std::vector<std::string>> asTexts(const Json* v);

// The same as readers for field(): a list or map of what `read` reads.
template <class Read>
auto listOf(Read read) {
  return [read](const Json& v) { return listOf(v, read); };
}
template <class Read>
auto mapOf(Read read) {
  return [read](const Json& v) { return mapOf(v, read); };
}

// A record's decode() from its reader: the record, or none when any part of
// it fails.
template <class Read>
auto decodeWith(const Json& v, Read read) -> std::optional<decltype(read(v))> {
  try {
    return read(v);
  } catch (const Invalid&) {
    return std::nullopt;
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

// A record's decodeText(): parse() within the caps, then Record::decode().
template <class Record>
std::optional<Record> decodeText(std::string_view bytes) {
  auto v = parse(bytes);
  if (!v) return std::nullopt;
  return Record::decode(*v);
}

inline std::map<std::string, std::int64_t> integerMap(const Json& v) { return mapOf(v, integer); }
inline std::vector<std::string> textList(const Json& v) { return listOf(v, text); }

}  // namespace NuveloJson

}  // namespace brim
