#pragma once
// A list of texts the program saved in its settings file, read back as the
// program wrote it; none while it has saved none under that key.
#include <nlohmann/json.hpp>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace brim::test {

inline std::optional<std::vector<std::string>> savedTexts(const std::string& defaultsFile, const std::string& key) {
  std::ifstream in(defaultsFile);
  if (!in) return std::nullopt;
  auto json = nlohmann::json::parse(in, nullptr, false);
  if (!json.is_object() || !json.contains(key)) return std::nullopt;
  const auto& list = json[key];
  if (!list.is_array()) return std::vector<std::string>{"(not an array)"};
  std::vector<std::string> out;
  for (const auto& t : list) out.push_back(t.is_string() ? t.get<std::string>() : "(not a text)");
  return out;
}

}  // namespace brim::test
