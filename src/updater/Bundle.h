#pragma once
// The program's installed layout: Brimlet.app/Contents/Info.plist beside
// Brimlet.app/Contents/bin/brimlet and the programs it starts. An install
// puts the bundle at PREFIX/lib/brimlet/Brimlet.app (cmake/BrimletInstall.cmake).
// A copy's identity and version are read from its bundle's property list
// (XML or binary).
#include <optional>
#include <string>

namespace brim {

struct BundleInfo {
  std::optional<std::string> identifier;  // "CFBundleIdentifier", when text
  std::optional<std::string> version;     // "CFBundleShortVersionString", when text
};

class Bundle {
 public:
  static constexpr const char* kDefaultIdentifier = "com.kavenor.brimlet";

  // Where an install under prefix (/usr, ~/.local…) puts the bundle.
  static std::string installedAt(const std::string& prefix);
  // The bundle folder of a program path (…/X.app for …/X.app/Contents/bin/exe),
  // none when the program does not sit in a bundle.
  static std::optional<std::string> bundleOf(const std::string& executablePath);
  // The running program's own bundle, from /proc/self/exe.
  static std::optional<std::string> mainBundlePath();
  static std::string executablePath();
  // Reads "Contents/Info.plist" under a bundle; none when it is not a readable dictionary.
  static std::optional<BundleInfo> read(const std::string& bundlePath);
  // The main bundle's values, with the launch sequence's fallbacks.
  static std::string mainIdentifier();
  static std::string mainVersion();  // "0" when unreadable
};

}  // namespace brim
