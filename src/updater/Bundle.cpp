/*
 * Finds the bundle a program runs from by cutting down its path, and takes two text values from
 * that bundle's property list with libplist. The getters for the main bundle chain the steps: the
 * link in /proc gives a path, the path gives a folder, the folder gives the list, and a step that
 * yields nothing ends in a fixed fallback. Nothing is cached, so each call reads the disk again.
 */
#include "updater/Bundle.h"

#include <plist/plist.h>
#include <unistd.h>

#include <climits>
#include <fstream>
#include <iterator>

namespace brim {
namespace {

std::optional<std::string> stringItem(plist_t dict, const char* key) {
  plist_t node = plist_dict_get_item(dict, key);
  if (!node || plist_get_node_type(node) != PLIST_STRING) return std::nullopt;
  char* value = nullptr;
  // libplist hands out a heap copy, freed below; the node itself stays the dictionary's.
  plist_get_string_val(node, &value);
  if (!value) return std::nullopt;
  std::string s(value);
  free(value);
  return s;
}

}  // namespace

std::string Bundle::installedAt(const std::string& prefix) { return prefix + "/lib/brimlet/Brimlet.app"; }

std::optional<std::string> Bundle::bundleOf(const std::string& exe) {
  // …/Name.app/Contents/bin/name
  auto bin = exe.rfind('/');
  if (bin == std::string::npos) return std::nullopt;
  std::string dir = exe.substr(0, bin);
  const std::string tail = "/Contents/bin";
  if (dir.size() <= tail.size() || dir.compare(dir.size() - tail.size(), tail.size(), tail) != 0) return std::nullopt;
  std::string bundle = dir.substr(0, dir.size() - tail.size());
  // At least one character must come before ".app", so a bare ".app" is refused.
  if (bundle.size() < 5 || bundle.compare(bundle.size() - 4, 4, ".app") != 0) return std::nullopt;
  return bundle;
}

std::string Bundle::executablePath() {
  char buf[PATH_MAX];
  // readlink() adds no terminator, so the text is built from the count it returns.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

std::optional<std::string> Bundle::mainBundlePath() { return bundleOf(executablePath()); }

std::optional<BundleInfo> Bundle::read(const std::string& bundlePath) {
  std::ifstream in(bundlePath + "/Contents/Info.plist", std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.empty() || bytes.size() > (1u << 20)) return std::nullopt;
  plist_t root = nullptr;
  plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
  if (!root) return std::nullopt;
  std::optional<BundleInfo> info;
  if (plist_get_node_type(root) == PLIST_DICT)
    info = BundleInfo{stringItem(root, "CFBundleIdentifier"), stringItem(root, "CFBundleShortVersionString")};
  // The values were copied into strings, so they outlive the tree.
  plist_free(root);
  return info;
}

std::string Bundle::mainIdentifier() {
  if (auto path = mainBundlePath())
    if (auto info = read(*path); info && info->identifier) return *info->identifier;
  return kDefaultIdentifier;
}

std::string Bundle::mainVersion() {
  if (auto path = mainBundlePath())
    if (auto info = read(*path); info && info->version) return *info->version;
  return "0";
}

}  // namespace brim
