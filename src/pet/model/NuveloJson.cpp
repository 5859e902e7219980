/*
 * Turns the service's bytes into a JSON tree and reads single values out of it, in two styles. The
 * strict readers throw Invalid on a wrong kind, which decodeWith() turns into no record. valueAt()
 * and the as... readers return nothing instead, and the latter accept the null pointer that
 * valueAt() gives for a missing key, so the calls can be nested without checks.
 */
#include "pet/model/NuveloJson.h"

#include <cmath>
#include <limits>

namespace brim::NuveloJson {
namespace {

// Walks the document once without building it, to refuse deep nesting
// before any recursive code sees it.
class DepthCheck final : public nlohmann::json_sax<Json> {
 public:
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  // Returning false stops the parse: 64 open containers pass, the 65th is refused. The end
  // handlers count back down, so siblings do not add up.
  bool start_object(std::size_t) override { return ++depth_ <= kMaxDepth; }
  bool key(string_t&) override { return true; }
  bool end_object() override { --depth_; return true; }
  bool start_array(std::size_t) override { return ++depth_ <= kMaxDepth; }
  bool end_array() override { --depth_; return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  int depth_ = 0;
};

}  // namespace

std::optional<Json> parse(std::string_view bytes) {
  if (bytes.size() > kMaxBytes) return std::nullopt;
  DepthCheck sax;
  // Has to come before Json::parse, so that a tree is built only for a text already known to be
  // shallow enough.
  if (!Json::sax_parse(bytes, &sax, nlohmann::detail::input_format_t::json, true)) return std::nullopt;
  Json v = Json::parse(bytes, nullptr, /*allow_exceptions=*/false);
  if (!v.is_object() && !v.is_array()) return std::nullopt;
  return v;
}

const Json* member(const Json& o, const char* key) {
  auto it = o.find(key);
  // Treating null as absent makes field() leave its optional empty and required() throw.
  if (it == o.end() || it->is_null()) return nullptr;
  return &*it;
}

std::int64_t integer(const Json& v) {
  // Tested first because is_number_integer() is also true for unsigned values, and one above the
  // int64 maximum would wrap in the conversion.
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) throw Invalid{};
    return static_cast<std::int64_t>(u);
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  if (v.is_number_float()) {
    // Numbers written as 3.0 or 1e3 arrive here and give 3 and 1000; 2.5 fails the trunc test.
    double d = v.get<double>();
    // (-2^63, 2^63): an integer text just past either end rounds onto the
    // bound, so a float equal to it may have been out of range. -2^63
    // itself arrives as an integer, not here.
    if (!std::isfinite(d) || std::trunc(d) != d || d <= -9223372036854775808.0 || d >= 9223372036854775808.0)
      throw Invalid{};
    return static_cast<std::int64_t>(d);
  }
  throw Invalid{};
}

double number(const Json& v) {
  if (!v.is_number()) throw Invalid{};
  return v.get<double>();
}

std::string text(const Json& v) {
  if (!v.is_string()) throw Invalid{};
  return v.get<std::string>();
}

bool flag(const Json& v) {
  if (!v.is_boolean()) throw Invalid{};
  return v.get<bool>();
}

const Json& object(const Json& v) {
  if (!v.is_object()) throw Invalid{};
  return v;
}

const Json* valueAt(const Json& v, const char* key) {
  if (!v.is_object()) return nullptr;
  auto it = v.find(key);
  return it == v.end() ? nullptr : &*it;
}

std::optional<std::int64_t> asInteger(const Json* v) {
  if (!v) return std::nullopt;
  try {
    return integer(*v);
  } catch (const Invalid&) {
    return std::nullopt;
  }
}

std::optional<std::string> asText(const Json* v) {
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

std::optional<std::vector<std::string>> asTexts(const Json* v) {
  if (!v || !v->is_array()) return std::nullopt;
  // An empty array gives an empty list, which is not the same as absent.
  std::vector<std::string> out;
  for (const Json& e : *v) {
    if (!e.is_string()) return std::nullopt;
    out.push_back(e.get<std::string>());
  }
  return out;
}

}  // namespace brim::NuveloJson
