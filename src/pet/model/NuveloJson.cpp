#include "pet/model/NuveloJson.h"

#include <cmath>
#include <limits>

namespace brim::NuveloJson {
namespace {

// Walks the document once without building it, to refuse deep nesting
// before any recursive code sees it.
class Profondeur final : public nlohmann::json_sax<Json> {
 public:
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return ++depth_ <= kMaxProfondeur; }
  bool key(string_t&) override { return true; }
  bool end_object() override { --depth_; return true; }
  bool start_array(std::size_t) override { return ++depth_ <= kMaxProfondeur; }
  bool end_array() override { --depth_; return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  int depth_ = 0;
};

}  // namespace

std::optional<Json> lire(std::string_view octets) {
  if (octets.size() > kMaxOctets) return std::nullopt;
  Profondeur sax;
  if (!Json::sax_parse(octets, &sax, nlohmann::detail::input_format_t::json, true)) return std::nullopt;
  Json v = Json::parse(octets, nullptr, /*allow_exceptions=*/false);
  if (!v.is_object() && !v.is_array()) return std::nullopt;
  return v;
}

const Json* membre(const Json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || it->is_null()) return nullptr;
  return &*it;
}

std::int64_t entier(const Json& v) {
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) throw Invalide{};
    return static_cast<std::int64_t>(u);
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  if (v.is_number_float()) {
    double d = v.get<double>();
    // (-2^63, 2^63): an integer text just past either end rounds onto the
    // bound, so a float equal to it may have been out of range. -2^63
    // itself arrives as an integer, not here.
    if (!std::isfinite(d) || std::trunc(d) != d || d <= -9223372036854775808.0 || d >= 9223372036854775808.0)
      throw Invalide{};
    return static_cast<std::int64_t>(d);
  }
  throw Invalide{};
}

double flottant(const Json& v) {
  if (!v.is_number()) throw Invalide{};
  return v.get<double>();
}

std::string texte(const Json& v) {
  if (!v.is_string()) throw Invalide{};
  return v.get<std::string>();
}

bool drapeau(const Json& v) {
  if (!v.is_boolean()) throw Invalide{};
  return v.get<bool>();
}

const Json& objet(const Json& v) {
  if (!v.is_object()) throw Invalide{};
  return v;
}

const Json* valeur(const Json& v, const char* key) {
  if (!v.is_object()) return nullptr;
  auto it = v.find(key);
  return it == v.end() ? nullptr : &*it;
}

std::optional<std::int64_t> commeEntier(const Json* v) {
  if (!v) return std::nullopt;
  try {
    return entier(*v);
  } catch (const Invalide&) {
    return std::nullopt;
  }
}

std::optional<std::string> commeTexte(const Json* v) {
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

std::optional<std::vector<std::string>> commeTextes(const Json* v) {
  if (!v || !v->is_array()) return std::nullopt;
  std::vector<std::string> out;
  for (const Json& e : *v) {
    if (!e.is_string()) return std::nullopt;
    out.push_back(e.get<std::string>());
  }
  return out;
}

}  // namespace brim::NuveloJson
