#pragma once
// The application's user defaults: typed values kept in one JSON file.
//
// The file holds one JSON object, key → value. Text, booleans, numbers,
// arrays and dictionaries are stored as themselves; bytes as
// {"$data": base64}, dates as {"$date": seconds since 1970}, doubles that
// JSON cannot hold as {"$double": "nan" | "inf" | "-inf"}, and a stored
// object that would look like one of these as {"$json": object}, so that no
// value ever reads back as another type. A value of another type than the
// one asked for reads as absent (an integer also reads as a double).
//
// Every change rewrites the file at once, atomically (a temporary file in
// the same folder, then rename), mode 0600, in a folder of mode 0700. A
// failed write goes unnoticed; the value stays in memory. A file that does
// not parse is renamed "defaults.json.corrupt-<UTC time>" (never
// overwritten) and the store starts empty; a file that exists but cannot be
// read, or cannot be moved aside, is left alone and the store keeps its
// changes in memory only.
//
// Main thread only.
#include <concepts>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/MainQueue.h"
#include "base/Published.h"

namespace brim {

class UserDefaults {
 public:
  static constexpr std::string_view kFileName = "defaults.json";

  // The process's store, created on first use in standardFolder().
  static UserDefaults& standard();
  // Moves the process's store to another folder (tests, command-line
  // modes); an existing standard() store reloads from there. An empty folder
  // goes back to the environment's.
  static void setStandardFolder(std::string folder);
  // setStandardFolder's folder, else $BRIMLET_CONFIG_DIR, else
  // $XDG_CONFIG_HOME/brimlet (when absolute), else ~/.config/brimlet.
  static std::string standardFolder();

  // A store whose file is <folder>/defaults.json, loaded now.
  explicit UserDefaults(std::string folder);
  ~UserDefaults();
  UserDefaults(const UserDefaults&) = delete;
  UserDefaults& operator=(const UserDefaults&) = delete;

  const std::string& folder() const { return folder_; }
  std::string filePath() const;
  // Where a file that could not be read as settings was kept at load (the
  // store then starts empty); none when the file read well or was missing.
  const std::optional<std::string>& unreadableCopy() const { return unreadableCopy_; }

  std::optional<std::string> string(std::string_view key) const;
  std::optional<bool> boolean(std::string_view key) const;
  std::optional<std::int64_t> integer(std::string_view key) const;
  std::optional<double> doubleValue(std::string_view key) const;
  std::optional<std::string> data(std::string_view key) const;
  std::optional<WallTime> date(std::string_view key) const;
  std::optional<nlohmann::json> array(std::string_view key) const;
  // An array whose elements are all texts.
  std::optional<std::vector<std::string>> stringArray(std::string_view key) const;
  std::optional<nlohmann::json> dictionary(std::string_view key) const;
  // Any value stored as JSON (text, number, boolean, array, dictionary);
  // bytes and dates are not JSON and read as absent.
  std::optional<nlohmann::json> json(std::string_view key) const;
  bool contains(std::string_view key) const;

  // Text is UTF-8; ill-formed sequences are stored as U+FFFD.
  void set(std::string_view key, std::string_view text);
  void set(std::string_view key, const std::string& text) { set(key, std::string_view(text)); }
  void set(std::string_view key, const char* text);  // nullptr removes the key
  void set(std::string_view key, bool value);
  void set(std::string_view key, std::int64_t value);
  template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, std::int64_t>)
  void set(std::string_view key, T value) {
    if constexpr (std::is_unsigned_v<T> && sizeof(T) >= sizeof(std::int64_t)) {
      constexpr auto kMax = static_cast<T>(std::numeric_limits<std::int64_t>::max());
      set(key, static_cast<std::int64_t>(value > kMax ? kMax : value));  // saturate
    } else {
      set(key, static_cast<std::int64_t>(value));
    }
  }
  void set(std::string_view key, double value);
  void set(std::string_view key, WallTime date);
  void set(std::string_view key, const std::vector<std::string>& texts);
  // Arrays, dictionaries and records; a JSON null removes the key.
  void set(std::string_view key, const nlohmann::json& value);
  // Bytes: kept apart from text, so data() never reads a text and string()
  // never reads bytes.
  void setData(std::string_view key, std::string_view bytes);
  void remove(std::string_view key);

  // The command-line modes read the settings as stored and never write.
  void setWritesToMemoryOnly(bool on) { memoryOnly_ = on; }
  bool writesToMemoryOnly() const { return memoryOnly_; }

  // Fires with the key after its value changed or was removed (not for a
  // set to the same value).
  Signal<std::string> changed;

 private:
  void load();
  void store(std::string_view key, nlohmann::json value);
  const nlohmann::json* find(std::string_view key) const;
  void write();

  std::string folder_;
  std::optional<std::string> unreadableCopy_;
  // Behind a pointer: this header reaches most sources, the JSON header is
  // heavy to parse, and the values are only touched here.
  std::unique_ptr<nlohmann::json> values_;
  bool memoryOnly_ = false;
  bool fileUntouchable_ = false;  // unreadable or could not be moved aside
};

}  // namespace brim
