#pragma once
// Strict JSON for the pet service's records.
//
// The records are decoded all or nothing: a value of the wrong JSON type
// anywhere, a number with a fraction in an integer field or a null inside a
// list or map fails the whole record. The readers below throw
// NuveloJson::Invalide; each record's decode() catches it at its boundary,
// so callers only ever see a record or nothing.
//
// Replies over kMaxOctets or nested deeper than kMaxProfondeur are treated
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

inline constexpr std::size_t kMaxOctets = 4 * 1024 * 1024;
inline constexpr int kMaxProfondeur = 64;

// Parses a document whose top-level value is an object or an array, within
// the size and depth caps. Invalid UTF-8, trailing bytes and comments fail.
std::optional<Json> lire(std::string_view octets);

struct Invalide {};

// The member under key, or nullptr when it is absent or null.
const Json* membre(const Json& objet, const char* key);

// Field readers: throw Invalide when the value has another kind.
std::int64_t entier(const Json& v);  // whole number within int64, any notation
double flottant(const Json& v);      // any number
std::string texte(const Json& v);    // strings only
bool drapeau(const Json& v);         // true/false only
const Json& objet(const Json& v);    // objects only

template <class T, class Lire>
void champ(const Json& obj, const char* key, std::optional<T>& out, Lire lire) {
  if (const Json* v = membre(obj, key)) out = lire(*v);
}

// A JSON array whose elements all decode (a null element fails).
template <class Lire>
auto liste(const Json& v, Lire lire) {
  using T = decltype(lire(v));
  if (!v.is_array()) throw Invalide{};
  std::vector<T> out;
  out.reserve(v.size());
  for (const Json& e : v) out.push_back(lire(e));
  return out;
}

// A JSON object whose values all decode (a null value fails).
template <class Lire>
auto table(const Json& v, Lire lire) {
  using T = decltype(lire(v));
  std::map<std::string, T> out;
  for (auto it = objet(v).begin(); it != v.end(); ++it) out.emplace(it.key(), lire(it.value()));
  return out;
}

// Loosely typed values (gesture extras, action results): a value of the
// wrong kind counts as absent.
// The member under key, null included; nullptr when absent or when v is not an object.
const Json* valeur(const Json& v, const char* key);
std::optional<std::int64_t> commeEntier(const Json* v);
std::optional<std::string> commeTexte(const Json* v);
// A list whose elements are all texts; anything else counts as absent.
std::optional<std::vector<std::string>> commeTextes(const Json* v);

inline std::map<std::string, std::int64_t> tableEntiers(const Json& v) { return table(v, entier); }
inline std::vector<std::string> listeTextes(const Json& v) { return liste(v, texte); }

}  // namespace NuveloJson

}  // namespace brim
