#pragma once
// The icon of an installed desktop application, as pixels: the island's
// notice icons ask for it by desktop id (see AppIdentifiers for the ids an
// application identifier stands for). Main thread only.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace brim {

// Premultiplied ARGB32 pixels, row by row, `width` pixels a row.
struct IconPixels {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> argb;
};

class AppIconLookup {
 public:
  virtual ~AppIconLookup() = default;
  // The icon of the installed application with this desktop id (without
  // ".desktop"), about `pixelSize` pixels square; none when no application
  // has that id or it has no icon.
  virtual std::optional<IconPixels> icon(const std::string& desktopId, int pixelSize) = 0;
};

// Through GIO's desktop application info and the GTK icon theme.
class GioAppIconLookup final : public AppIconLookup {
 public:
  std::optional<IconPixels> icon(const std::string& desktopId, int pixelSize) override;
};

// The test double: icons by desktop id, and the ids asked for.
class FakeAppIconLookup final : public AppIconLookup {
 public:
  std::map<std::string, IconPixels> icons;
  std::vector<std::string> asked;
  std::optional<IconPixels> icon(const std::string& desktopId, int) override {
    asked.push_back(desktopId);
    auto it = icons.find(desktopId);
    if (it == icons.end()) return std::nullopt;
    return it->second;
  }
};

}  // namespace brim
