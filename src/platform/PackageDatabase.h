#pragma once
// Which package of the system's package manager owns a file: a copy of the
// program that a package installed is the package manager's to replace.
//
// Any thread: implementations keep no mutable state.
#include <map>
#include <optional>
#include <string>

namespace brim {

class PackageDatabase {
 public:
  virtual ~PackageDatabase() = default;
  // The name of the installed package that lists this absolute path among
  // its files; none when no package does.
  virtual std::optional<std::string> owner(const std::string& path) const = 0;
};

// dpkg's database: each installed package's files are listed one a line in
// "<adminDir>/info/<package>[:<arch>].list". Under a merged /usr a package
// may list "/lib/…" for what is found at "/usr/lib/…": both are asked.
// Reads every list (some 10 MB): off the main thread.
class DpkgPackageDatabase final : public PackageDatabase {
 public:
  static constexpr const char* kAdminDir = "/var/lib/dpkg";
  explicit DpkgPackageDatabase(std::string adminDir = kAdminDir) : adminDir_(std::move(adminDir)) {}
  std::optional<std::string> owner(const std::string& path) const override;

 private:
  std::string adminDir_;
};

// Test double: owners by path.
class FakePackageDatabase final : public PackageDatabase {
 public:
  std::map<std::string, std::string> owners;
  std::optional<std::string> owner(const std::string& path) const override {
    auto it = owners.find(path);
    if (it == owners.end()) return std::nullopt;
    return it->second;
  }
};

}  // namespace brim
