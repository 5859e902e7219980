/*
 * Keeps settings as one JSON object in memory and mirrors it to a single file. load() fills the
 * object and decides whether the file may be written at all. After that the getters read memory
 * through find(), while the setters end in store() or remove(), which rewrite the whole file and
 * then emit changed, but only when something differs. Bytes, dates and non-finite numbers travel
 * in one-key wrapper objects that tagOf() recognises. Loading, lookups and changes assert the main
 * thread, and no lock guards the object.
 */
#include "base/UserDefaults.h"

#include <fcntl.h>
#include <glib.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <nlohmann/json.hpp>

#include "base/Base64.h"
#include "base/Utf8.h"

namespace brim {
namespace {

using Json = nlohmann::json;

// Keys of the wrapper objects for values that plain JSON cannot tell apart or hold: a NaN is
// stored as {"$double": "nan"}.
constexpr const char* kData = "$data";
constexpr const char* kDate = "$date";
constexpr const char* kDouble = "$double";
constexpr const char* kJson = "$json";

// The tag of a value stored in a wrapper object, or empty.
std::string_view tagOf(const Json& v) {
  // An object with a second key is ordinary data, even when one of its keys is a tag. The view
  // returned below points into v's own key and must not outlive v.
  if (!v.is_object() || v.size() != 1) return {};
  const std::string& k = v.begin().key();
  if (k == kData || k == kDate || k == kDouble || k == kJson) return k;
  return {};
}

// Text inside JSON values must be valid UTF-8 to be written at all.
Json sanitized(const Json& v) {
  // Works down through arrays and objects and builds a repaired copy; numbers, booleans and nulls
  // pass unchanged.
  if (v.is_string()) {
    const auto& s = v.get_ref<const std::string&>();
    return isValidUtf8(s) ? v : Json(toValidUtf8(s));
  }
  if (v.is_array()) {
    Json out = Json::array();
    for (const auto& e : v) out.push_back(sanitized(e));
    return out;
  }
  if (v.is_object()) {
    Json out = Json::object();
    // Keys are repaired too; should two become equal, the later one's value stays.
    for (auto it = v.begin(); it != v.end(); ++it) out[toValidUtf8(it.key())] = sanitized(it.value());
    return out;
  }
  return v;
}

std::optional<std::string>& folderOverride() {
  static std::optional<std::string> folder;
  return folder;
}

// A reference to the pointer itself, so setStandardFolder() can tell whether an instance exists
// without creating one.
UserDefaults*& standardInstance() {
  static UserDefaults* instance = nullptr;
  return instance;
}

// Unset and empty variables look the same to the callers: both give an empty string.
std::string nonEmptyEnv(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

std::string homeFolder() {
  std::string home = nonEmptyEnv("HOME");
  if (!home.empty()) return home;
  struct passwd pw;
  struct passwd* found = nullptr;
  char buf[4096];
  // Asked only when HOME is missing or empty; with no usable user entry either, the folder is
  // /tmp.
  if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_dir) return found->pw_dir;
  return "/tmp";
}

bool readWhole(int fd, std::string& out) {
  char buf[65536];
  for (;;) {
    // A read may return less than asked, so only 0 means the end of the file. On failure, out
    // keeps what was read so far.
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    out.append(buf, static_cast<std::size_t>(n));
  }
}

bool writeWhole(int fd, std::string_view text) {
  while (!text.empty()) {
    // A write may take only part of the text; the rest goes in the next round.
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Renames from → to unless `to` exists.
bool renameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  // Only these two errors mean that the flag or the call is not supported. Others, such as an
  // existing target, are the real answer.
  if (errno != EINVAL && errno != ENOSYS) return false;
  // The file system cannot do it atomically; nothing else writes here.
  struct stat st;
  // lstat does not follow links, so a dangling link at the target also counts as taken. An error
  // other than "no such file" refuses the rename too.
  if (::lstat(to.c_str(), &st) == 0 || errno != ENOENT) return false;
  return ::rename(from.c_str(), to.c_str()) == 0;
}

// Precise to the second, so two stamps can be equal; load() adds a number for that case.
std::string utcStamp(WallTime t) {
  std::time_t secs = WallClock::to_time_t(t);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
  return buf;
}

}  // namespace

UserDefaults& UserDefaults::standard() {
  auto*& instance = standardInstance();
  if (!instance) instance = new UserDefaults(standardFolder());  // lives as long as the process
  return *instance;
}

void UserDefaults::setStandardFolder(std::string folder) {
  if (folder.empty())
    folderOverride().reset();
  else
    folderOverride() = folder;
  if (auto* d = standardInstance()) {
    // The same object is loaded again, so references from standard() stay valid. Values and flag
    // are reset first because load() replaces the values only after a good parse and never clears
    // the flag. No changed signal is sent.
    d->folder_ = standardFolder();
    *d->values_ = Json::object();
    d->fileUntouchable_ = false;
    d->load();
  }
}

std::string UserDefaults::standardFolder() {
  // First match wins: the override, then BRIMLET_CONFIG_DIR, both taken as they are; only the XDG
  // folder and ~/.config get "/brimlet" appended.
  if (folderOverride()) return *folderOverride();
  std::string dir = nonEmptyEnv("BRIMLET_CONFIG_DIR");
  if (!dir.empty()) return dir;
  std::string config = nonEmptyEnv("XDG_CONFIG_HOME");
  if (config.empty() || config.front() != '/') config = homeFolder() + "/.config";  // relative paths are invalid
  return config + "/brimlet";
}

UserDefaults::UserDefaults(std::string folder)
    : folder_(std::move(folder)), values_(std::make_unique<Json>(Json::object())) {
  load();
}

UserDefaults::~UserDefaults() = default;

std::string UserDefaults::filePath() const { return folder_ + "/" + std::string(kFileName); }

void UserDefaults::load() {
  BRIM_ASSERT_MAIN();
  const std::string path = filePath();
  // Non-blocking, so that a FIFO in the file's place cannot hang the start.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    // A missing file is an ordinary first start and may be created later. With another error, such
    // as a denied permission, something is there that was not read, so write() must leave it
    // alone.
    if (errno != ENOENT) fileUntouchable_ = true;
    return;
  }
  struct stat st;
  std::string text;
  // The check uses the open descriptor, so it concerns the very file that is read; a folder or
  // device stops here before any reading.
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && readWhole(fd, text);
  ::close(fd);
  if (!ok) {
    fileUntouchable_ = true;
    return;
  }
  Json parsed = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  // A failed parse gives a discarded value instead of throwing. An empty file, or one whose top
  // level is an array, is set aside as well.
  if (!parsed.is_discarded() && parsed.is_object()) {
    *values_ = std::move(parsed);
    return;
  }
  // Keep the unreadable file for whoever wants to look at it.
  const std::string aside = path + ".corrupt-" + utcStamp(MainQueue::main().wallNow());
  for (int n = 1; n <= 100; ++n) {
    // The first try has no number; the following ones end in -2, -3 and so on up to -100.
    std::string candidate = n == 1 ? aside : aside + "-" + std::to_string(n);
    if (renameNoReplace(path, candidate)) {
      unreadableCopy_ = candidate;
      std::fprintf(stderr, "Brimlet: the settings file could not be read; it was kept as %s and settings start afresh.\n",
                   candidate.c_str());
      return;
    }
    if (errno != EEXIST) break;
  }
  // The unreadable file is still in its place, so it must not be overwritten; settings then live
  // in memory only.
  fileUntouchable_ = true;
}

void UserDefaults::write() {
  if (memoryOnly_ || fileUntouchable_) return;
  // With the replace handler, ill-formed UTF-8 in a loaded or stored text is written as U+FFFD,
  // where the default handler would throw.
  const std::string text = values_->dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
  if (g_mkdir_with_parents(folder_.c_str(), 0700) != 0) return;
  // Made in the same folder, since rename replaces a file in one step only within a file system.
  std::string tmp = folder_ + "/." + std::string(kFileName) + ".XXXXXX";
  int fd = ::mkostemp(tmp.data(), O_CLOEXEC);  // mode 0600
  if (fd < 0) return;
  // The data reaches the disk before the rename, so a crash leaves either the old file or the
  // complete new one.
  bool ok = ::fchmod(fd, 0600) == 0 && writeWhole(fd, text) && ::fsync(fd) == 0;
  // close comes first in the test so that it runs even after a failure; its own error counts too,
  // as it can report a late write error.
  ok = ::close(fd) == 0 && ok;
  // On failure the old file stays as it was, and the values in memory keep the change.
  if (!ok || ::rename(tmp.c_str(), filePath().c_str()) != 0) ::unlink(tmp.c_str());
}

const Json* UserDefaults::find(std::string_view key) const {
  BRIM_ASSERT_MAIN();
  auto it = values_->find(std::string(key));
  // Points into the live object: a later change to the settings can make it invalid, so the
  // getters copy out of it at once.
  return it == values_->end() ? nullptr : &*it;
}

void UserDefaults::store(std::string_view key, Json value) {
  BRIM_ASSERT_MAIN();
  std::string k(key);
  auto it = values_->find(k);
  // An equal value causes neither a write nor a signal.
  if (it != values_->end() && *it == value) return;
  (*values_)[k] = std::move(value);
  // Memory and file are dealt with before the signal, so a listener that reads the key gets the
  // new value. The signal goes out even when the write failed.
  write();
  changed.emit(k);
}

void UserDefaults::remove(std::string_view key) {
  BRIM_ASSERT_MAIN();
  // An own copy, since the caller's view could refer to text that goes away with the entry or in a
  // listener.
  std::string k(key);
  if (values_->erase(k) == 0) return;
  write();
  changed.emit(k);
}

bool UserDefaults::contains(std::string_view key) const { return find(key) != nullptr; }

std::optional<std::string> UserDefaults::string(std::string_view key) const {
  const Json* v = find(key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

std::optional<bool> UserDefaults::boolean(std::string_view key) const {
  const Json* v = find(key);
  if (!v || !v->is_boolean()) return std::nullopt;
  return v->get<bool>();
}

std::optional<std::int64_t> UserDefaults::integer(std::string_view key) const {
  const Json* v = find(key);
  if (!v) return std::nullopt;
  // Tested first because is_number_integer() is also true for unsigned values, and those above the
  // signed maximum must give none, not wrap to a negative. A stored 1.0 is a float and gives none.
  if (v->is_number_unsigned()) {
    auto u = v->get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (v->is_number_integer()) return v->get<std::int64_t>();
  return std::nullopt;
}

std::optional<double> UserDefaults::doubleValue(std::string_view key) const {
  const Json* v = find(key);
  if (!v) return std::nullopt;
  // Integers count as well: a stored 3 reads as 3.0.
  if (v->is_number()) return v->get<double>();
  if (tagOf(*v) == kDouble) {
    const Json& s = v->at(kDouble);
    if (s == "nan") return std::nan("");
    if (s == "inf") return HUGE_VAL;
    if (s == "-inf") return -HUGE_VAL;
  }
  return std::nullopt;
}

std::optional<std::string> UserDefaults::data(std::string_view key) const {
  const Json* v = find(key);
  if (!v || tagOf(*v) != kData) return std::nullopt;
  const Json& text = v->at(kData);
  if (!text.is_string()) return std::nullopt;
  return base64Decode(text.get_ref<const std::string&>());
}

std::optional<WallTime> UserDefaults::date(std::string_view key) const {
  const Json* v = find(key);
  if (!v || tagOf(*v) != kDate) return std::nullopt;
  const Json& secs = v->at(kDate);
  if (!secs.is_number()) return std::nullopt;
  // Seconds since the epoch. The limit of 9.0e9 stays under the roughly 9.22e9 seconds that 64-bit
  // nanoseconds can hold, and the negated test turns away a NaN too.
  double s = secs.get<double>();
  // Beyond ±292 years the clock's nanosecond count overflows.
  if (!(std::fabs(s) < 9.0e9)) return std::nullopt;
  return WallTime(std::chrono::round<WallClock::duration>(std::chrono::duration<double>(s)));
}

std::optional<Json> UserDefaults::json(std::string_view key) const {
  const nlohmann::json* v = find(key);
  if (!v) return std::nullopt;
  std::string_view tag = tagOf(*v);
  if (tag == kJson) return v->at(kJson);
  // The other tags mark bytes, dates and special doubles, which have getters of their own.
  if (!tag.empty()) return std::nullopt;
  return *v;
}

std::optional<Json> UserDefaults::array(std::string_view key) const {
  auto v = json(key);
  if (!v || !v->is_array()) return std::nullopt;
  return v;
}

std::optional<std::vector<std::string>> UserDefaults::stringArray(std::string_view key) const {
  auto v = array(key);
  if (!v) return std::nullopt;
  std::vector<std::string> out;
  out.reserve(v->size());
  for (const auto& e : *v) {
    // One element that is not text makes the whole answer none; nothing is skipped.
    if (!e.is_string()) return std::nullopt;
    out.push_back(e.get<std::string>());
  }
  return out;
}

std::optional<Json> UserDefaults::dictionary(std::string_view key) const {
  auto v = json(key);
  if (!v || !v->is_object()) return std::nullopt;
  return v;
}

void UserDefaults::set(std::string_view key, std::string_view text) { store(key, toValidUtf8(text)); }

// Without this overload a char pointer would convert to bool before string_view, and a text would
// be stored as true.
void UserDefaults::set(std::string_view key, const char* text) {
  if (!text)
    remove(key);
  else
    set(key, std::string_view(text));
}

void UserDefaults::set(std::string_view key, bool value) { store(key, value); }

void UserDefaults::set(std::string_view key, std::int64_t value) { store(key, value); }

void UserDefaults::set(std::string_view key, double value) {
  if (std::isfinite(value))
    store(key, value);
  else
    store(key, {{kDouble, std::isnan(value) ? "nan" : value > 0 ? "inf" : "-inf"}});
}

void UserDefaults::set(std::string_view key, WallTime date) {
  // Seconds since the epoch with their fraction, as date() reads them.
  store(key, {{kDate, std::chrono::duration<double>(date.time_since_epoch()).count()}});
}

void UserDefaults::set(std::string_view key, const std::vector<std::string>& texts) {
  nlohmann::json a = nlohmann::json::array();
  for (const auto& t : texts) a.push_back(toValidUtf8(t));
  store(key, std::move(a));
}

void UserDefaults::set(std::string_view key, const nlohmann::json& value) {
  // Only a null at the top removes the key; nulls inside arrays and objects are stored.
  if (value.is_null()) {
    remove(key);
    return;
  }
  nlohmann::json v = sanitized(value);
  // A caller's own object that looks like a wrapper is wrapped once more: {"$date": 5} becomes
  // {"$json": {"$date": 5}}, and json() takes the outer layer off again. Checked after the repair,
  // since that can change the keys.
  if (!tagOf(v).empty()) v = nlohmann::json{{kJson, std::move(v)}};
  store(key, std::move(v));
}

void UserDefaults::setData(std::string_view key, std::string_view bytes) {
  // Base64 because the bytes need not be UTF-8, which JSON text must be.
  store(key, {{kData, base64Encode(bytes)}});
}

}  // namespace brim
