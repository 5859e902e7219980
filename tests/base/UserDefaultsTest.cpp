/*
 * Checks a typed key-value store kept as one JSON file in its own folder. Each set or remove
 * changes the values in memory and writes the file before returning, so the tests open a second
 * store on the same folder to see what a restart would find. Loading treats bad content and an
 * unreadable path differently: a corrupt file is moved aside under a dated name, while something
 * that is no regular file is left alone and the store works from memory. The fixture gives each
 * test a fresh temporary folder and a manual main queue, whose wall clock dates the files moved
 * aside.
 */
#include "base/UserDefaults.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/Json.h"

#include "base/ManualQueue.h"

using namespace brim;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Gives an empty text for a file that cannot be opened, so a missing file looks the same as an
// empty one here.
std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Replaces the file's content but creates no folders. The stream is closed on return, so a store
// opened next sees all of the text.
void writeFile(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

// Sorted because a directory is listed in no particular order, and the tests compare whole lists.
std::vector<std::string> filesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Gives 0 when the path cannot be read, which matches none of the modes the tests expect.
unsigned modeOf(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

WallTime utc(int y, unsigned m, unsigned d, int hh, int mm, int ss) {
  using namespace std::chrono;
  return sys_days{year{y} / month{m} / day{d}} + hours{hh} + minutes{mm} + seconds{ss};
}

class UserDefaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so it needs a buffer of its own that may be
    // changed.
    std::string tmpl = (fs::temp_directory_path() / "brimlet-defaults-XXXXXX").string();
    ASSERT_TRUE(::mkdtemp(tmpl.data()));
    root_ = tmpl;
    folder_ = root_ / "brimlet";  // created by the first write
  }
  void TearDown() override {
    // With an error code the removal reports failure without throwing out of the teardown.
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  fs::path file() const { return folder_ / "defaults.json"; }

  // The queue comes before the scope that installs it: members are destroyed in reverse order, so
  // the scope is gone before the queue it refers to.
  ManualQueue queue_;
  ScopedMainQueue scoped_{queue_};
  fs::path root_;
  fs::path folder_;
};

// What each typed getter gives for one stored value.
struct Reads {
  // The empty defaults let a table row name just the getters that should answer; the others are
  // then expected to give nothing.
  std::optional<std::string> string{};
  std::optional<bool> boolean{};
  std::optional<std::int64_t> integer{};
  std::optional<double> doubleValue{};
  std::optional<std::string> data{};
  std::optional<json> array{};
  std::optional<json> dictionary{};
  std::optional<json> anyJson{};
};

// The values are matched to the fields by position, so this order must follow the order of Reads.
Reads readAll(const UserDefaults& d, const std::string& key) {
  return {d.string(key), d.boolean(key), d.integer(key), d.doubleValue(key),
          d.data(key),   d.array(key),   d.dictionary(key), d.json(key)};
}

// Compares field by field, so that a failure names the getter that went wrong.
void expectReads(const Reads& got, const Reads& want) {
  EXPECT_EQ(got.string, want.string);
  EXPECT_EQ(got.boolean, want.boolean);
  EXPECT_EQ(got.integer, want.integer);
  EXPECT_EQ(got.doubleValue, want.doubleValue);
  EXPECT_EQ(got.data, want.data);
  EXPECT_EQ(got.array, want.array);
  EXPECT_EQ(got.dictionary, want.dictionary);
  EXPECT_EQ(got.anyJson, want.anyJson);
}

}  // namespace

TEST_F(UserDefaultsTest, EachTypeReadsBackOnlyAsItselfAcrossARestart) {
  struct Case {
    const char* key;
    // Each function below repeats its row's key; if the two differ, the row reads a key that was
    // never set.
    std::function<void(UserDefaults&)> store;
    Reads reads;
  };
  // Seven bytes: a NUL, one that is not valid UTF-8, and the punctuation of a JSON object. The
  // length is given because the text starts with the NUL.
  const std::string bytes("\0\xFF{\"x\"}", 7);
  const json list = json::array({"a", 1});
  const json record = {{"name", "Solvie"}, {"code", "123456"}};
  const json tagLike = {{"$data", "aGk="}};  // a record that looks like stored bytes
  // Getters do not convert between types, with one exception: an integer also reads as a double.
  // The reverse does not hold, so 3.0 gives no integer even after a restart, and the file must
  // keep the two apart. An unsigned value above the signed range is clamped: 18446744073709551615
  // reads as 9223372036854775807. Stored bytes answer to data alone, not even to the JSON getter.
  const Case cases[] = {
      {"text", [](UserDefaults& d) { d.set("text", "Chloé"); }, {.string = "Chloé", .anyJson = json("Chloé")}},
      {"base64-looking text", [](UserDefaults& d) { d.set("base64-looking text", std::string("aGk=")); },
       {.string = "aGk=", .anyJson = json("aGk=")}},
      {"empty text", [](UserDefaults& d) { d.set("empty text", ""); }, {.string = "", .anyJson = json("")}},
      {"true", [](UserDefaults& d) { d.set("true", true); }, {.boolean = true, .anyJson = json(true)}},
      {"false", [](UserDefaults& d) { d.set("false", false); }, {.boolean = false, .anyJson = json(false)}},
      {"integer", [](UserDefaults& d) { d.set("integer", 654321); },
       {.integer = 654321, .doubleValue = 654321.0, .anyJson = json(654321)}},
      {"negative", [](UserDefaults& d) { d.set("negative", std::int64_t{-7}); },
       {.integer = -7, .doubleValue = -7.0, .anyJson = json(-7)}},
      {"int64 max", [](UserDefaults& d) { d.set("int64 max", std::numeric_limits<std::int64_t>::max()); },
       {.integer = std::numeric_limits<std::int64_t>::max(),
        .doubleValue = 9223372036854775807.0,
        .anyJson = json(std::numeric_limits<std::int64_t>::max())}},
      {"uint64 max saturates", [](UserDefaults& d) { d.set("uint64 max saturates", ~std::uint64_t{0}); },
       {.integer = std::numeric_limits<std::int64_t>::max(),
        .doubleValue = 9223372036854775807.0,
        .anyJson = json(std::numeric_limits<std::int64_t>::max())}},
      {"whole double", [](UserDefaults& d) { d.set("whole double", 3.0); },
       {.doubleValue = 3.0, .anyJson = json(3.0)}},
      {"double", [](UserDefaults& d) { d.set("double", 0.1); }, {.doubleValue = 0.1, .anyJson = json(0.1)}},
      {"bytes", [&](UserDefaults& d) { d.setData("bytes", bytes); }, {.data = bytes}},
      {"empty bytes", [](UserDefaults& d) { d.setData("empty bytes", ""); }, {.data = ""}},
      {"array", [&](UserDefaults& d) { d.set("array", list); }, {.array = list, .anyJson = list}},
      {"dictionary", [&](UserDefaults& d) { d.set("dictionary", record); },
       {.dictionary = record, .anyJson = record}},
      {"record that looks like bytes", [&](UserDefaults& d) { d.set("record that looks like bytes", tagLike); },
       {.dictionary = tagLike, .anyJson = tagLike}},
  };
  {
    UserDefaults d(folder_.string());
    // Stores all rows before reading any, so a value that disturbed another key would show.
    for (const auto& c : cases) c.store(d);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string("before restart: ") + c.key);
      expectReads(readAll(d, c.key), c.reads);
    }
  }
  // The first store is gone by now, so these values can come only from the file.
  UserDefaults again(folder_.string());
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("after restart: ") + c.key);
    EXPECT_TRUE(again.contains(c.key));
    expectReads(readAll(again, c.key), c.reads);
  }
  EXPECT_FALSE(again.contains("missing"));
  // A missing key gives nothing from each getter, not a zero or an empty text.
  expectReads(readAll(again, "missing"), {});
}

TEST_F(UserDefaultsTest, DatesStringArraysAndNonFiniteDoublesSurviveARestart) {
  const WallTime when = utc(2026, 12, 14, 8, 30, 0) + std::chrono::microseconds(123456);
  {
    UserDefaults d(folder_.string());
    d.set("VeyTavoliLoveWaiting", when);
    d.set("fileShelf.paths", std::vector<std::string>{"/home/u/a.pdf", "/home/u/é.png"});
    d.set("mixed", json::array({"a", 2}));
    // JSON has no form for these three, and nlohmann writes them as null, so they come back only
    // if the store encodes them in its own way.
    d.set("nan", std::nan(""));
    d.set("inf", std::numeric_limits<double>::infinity());
    d.set("-inf", -std::numeric_limits<double>::infinity());
  }
  UserDefaults d(folder_.string());
  ASSERT_TRUE(d.date("VeyTavoliLoveWaiting"));
  // Allows a microsecond of rounding in the stored form.
  EXPECT_LE(std::chrono::abs(*d.date("VeyTavoliLoveWaiting") - when), std::chrono::microseconds(1));
  // A date must not leak out as the number or record that may stand for it in the file.
  EXPECT_FALSE(d.doubleValue("VeyTavoliLoveWaiting"));
  EXPECT_FALSE(d.json("VeyTavoliLoveWaiting"));
  EXPECT_EQ(d.stringArray("fileShelf.paths"), (std::vector<std::string>{"/home/u/a.pdf", "/home/u/é.png"}));
  EXPECT_FALSE(d.stringArray("mixed"));  // not every element is a text
  EXPECT_TRUE(d.array("mixed"));
  ASSERT_TRUE(d.doubleValue("nan"));
  // NaN is not equal to itself, so a plain comparison would fail even on the right value.
  EXPECT_TRUE(std::isnan(*d.doubleValue("nan")));
  EXPECT_EQ(d.doubleValue("inf"), std::numeric_limits<double>::infinity());
  EXPECT_EQ(d.doubleValue("-inf"), -std::numeric_limits<double>::infinity());
  EXPECT_FALSE(d.json("inf"));
  EXPECT_FALSE(d.date("fileShelf.paths"));
}

TEST_F(UserDefaultsTest, RemoveAndNullForget) {
  UserDefaults d(folder_.string());
  d.set("a", "x");
  d.set("b", json::array({1}));
  d.set("c", "y");
  d.remove("a");
  d.set("b", json());  // null removes
  // A null C string must remove the key as well, not be read as text.
  d.set("c", static_cast<const char*>(nullptr));
  // Looks at the file through a new store: a removal made in memory alone would leave the keys
  // here.
  UserDefaults again(folder_.string());
  EXPECT_FALSE(again.contains("a"));
  EXPECT_FALSE(again.contains("b"));
  EXPECT_FALSE(again.contains("c"));
}

TEST_F(UserDefaultsTest, FileIsPrivateAndWrittenWhole) {
  mode_t old = ::umask(0);  // the store must not rely on the umask
  {
    // With the umask at 0, a file made with mode 0666 would stay readable and writable by
    // everyone, so the 0600 and 0700 below can come only from modes the store sets itself.
    UserDefaults d(folder_.string());
    d.set("VeyMyCode", "482913");
    d.set("VeyMyName", "Solvie");
  }
  ::umask(old);
  EXPECT_EQ(modeOf(file()), 0600u);
  EXPECT_EQ(modeOf(folder_), 0700u);
  // No temporary file left behind, and the file is a plain JSON object.
  EXPECT_EQ(filesIn(folder_), std::vector<std::string>{"defaults.json"});
  json j = json::parse(readFile(file()));
  // Comparing the whole object also shows that plain texts are stored as they are, with no wrapper
  // and no extra keys.
  EXPECT_EQ(j, (json{{"VeyMyCode", "482913"}, {"VeyMyName", "Solvie"}}));
}

TEST_F(UserDefaultsTest, EveryChangeIsWrittenAtOnce) {
  UserDefaults d(folder_.string());
  d.set("n", 1);
  // The first store is still open and the queue is never run, so the value is found only if set
  // itself wrote the file. Waiting for the destructor or a posted step would fail here.
  EXPECT_EQ(UserDefaults(folder_.string()).integer("n"), 1);
  d.set("n", 2);
  EXPECT_EQ(UserDefaults(folder_.string()).integer("n"), 2);
  d.remove("n");
  EXPECT_FALSE(UserDefaults(folder_.string()).contains("n"));
}

TEST_F(UserDefaultsTest, IllFormedTextIsStoredAsReplacementCharacters) {
  {
    UserDefaults d(folder_.string());
    d.set("name", std::string_view("So\xFFlvie"));
    // Text inside an array must be repaired too. By default nlohmann throws when it writes
    // ill-formed UTF-8, so one such element could keep the whole file from being saved.
    d.set("list", json::array({std::string("\xC3")}));
    d.set("keep", "ok");
    // The repair happens when the value is set, so the running store and a restarted one agree.
    EXPECT_EQ(d.string("name"), "So\uFFFDlvie");
  }
  UserDefaults again(folder_.string());  // the file still parses
  EXPECT_EQ(again.string("name"), "So\uFFFDlvie");
  EXPECT_EQ(again.array("list"), json::array({"\uFFFD"}));
  EXPECT_EQ(again.string("keep"), "ok");
}

TEST_F(UserDefaultsTest, CorruptFileIsKeptAsideAndTheStoreStartsEmpty) {
  struct Case {
    const char* name;
    std::string text;
  };
  // Three kinds of damage: text that does not parse, valid JSON that is not an object, and bytes
  // that are not UTF-8.
  const Case cases[] = {
      {"truncated", R"({"VeyMyCode": "4829)"},
      {"empty file", ""},
      {"not an object", R"(["a", "b"])"},
      {"a bare text", R"("VeyMyCode")"},
      {"trailing garbage", R"({"a": 1} x)"},
      {"ill-formed UTF-8", "{\"a\": \"\xFF\"}"},
  };
  // Fixes the stamp in the name of the file moved aside: 2026-12-14 08:30:05 UTC gives
  // 20261214T083005Z.
  queue_.setWallNow(utc(2026, 12, 14, 8, 30, 5));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the previous row left. The clock stands still, so an older copy would take the
    // expected name and this row's would get a suffix.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    writeFile(file(), c.text);

    ::testing::internal::CaptureStderr();
    // The constructor does the loading, moves the bad file aside and prints the notice, all inside
    // the capture.
    UserDefaults d(folder_.string());
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(d.contains("VeyMyCode"));
    EXPECT_FALSE(d.contains("a"));
    const fs::path aside = folder_ / "defaults.json.corrupt-20261214T083005Z";
    // The copy must be byte for byte what was there, so that its owner can still recover something
    // from it.
    EXPECT_EQ(readFile(aside), c.text);
    // The user is told where the unreadable copy is, in one line.
    EXPECT_EQ(d.unreadableCopy(), aside.string());
    EXPECT_NE(said.find(aside.string()), std::string::npos) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    // The bad file was moved, not copied, so the next start does not stumble on it again.
    EXPECT_FALSE(fs::exists(file()));

    // The store works on, in a fresh file; the kept file is not touched.
    d.set("VeyMyCode", "111111");
    // A new store reads the value, so the first write after the move really made a good file.
    EXPECT_EQ(UserDefaults(folder_.string()).string("VeyMyCode"), "111111");
    EXPECT_EQ(readFile(aside), c.text);
  }
}

TEST_F(UserDefaultsTest, ASecondCorruptFileNeverReplacesTheFirst) {
  queue_.setWallNow(utc(2026, 12, 14, 8, 30, 5));
  fs::create_directories(folder_);
  writeFile(file(), "first{");
  { UserDefaults d(folder_.string()); }
  // The clock has not moved, so this file gets the same stamp as the first and must take the
  // suffix -2 instead of replacing it.
  writeFile(file(), "second{");
  { UserDefaults d(folder_.string()); }
  // No defaults.json is listed, because loading alone does not write one.
  EXPECT_EQ(filesIn(folder_), (std::vector<std::string>{"defaults.json.corrupt-20261214T083005Z",
                                                         "defaults.json.corrupt-20261214T083005Z-2"}));
  EXPECT_EQ(readFile(folder_ / "defaults.json.corrupt-20261214T083005Z"), "first{");
  EXPECT_EQ(readFile(folder_ / "defaults.json.corrupt-20261214T083005Z-2"), "second{");
}

TEST_F(UserDefaultsTest, AFileThatCannotBeReadIsNeverReplaced) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    std::function<bool(const fs::path&)> stillThere;
  };
  // Opening a FIFO for reading normally blocks until someone opens it for writing, so the store
  // has to avoid waiting on it. The folder has something in it, so that the check also notices if
  // its content was removed.
  const Case cases[] = {
      {"a FIFO (must not hang the start either)",
       [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
       [](const fs::path& p) { return fs::is_fifo(p); }},
      {"a folder", [](const fs::path& p) { fs::create_directories(p / "inside"); },
       [](const fs::path& p) { return fs::is_directory(p / "inside"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    c.make(file());
    UserDefaults d(folder_.string());
    d.set("VeyMyName", "Solvie");
    EXPECT_EQ(d.string("VeyMyName"), "Solvie");  // kept in memory
    // A rename onto a FIFO would replace it without an error, so its survival means that the store
    // held its write back.
    EXPECT_TRUE(c.stillThere(file()));
    // The single name also rules out a copy moved aside and a leftover temporary file.
    EXPECT_EQ(filesIn(folder_), std::vector<std::string>{"defaults.json"});
  }
}

TEST_F(UserDefaultsTest, WriteFailuresAreSilentAndTheValueStays) {
  // A plain file stands where a parent folder is needed, so creating the folder fails even for
  // root, whom permission bits would not stop.
  writeFile(root_ / "a-file", "x");
  UserDefaults d((root_ / "a-file" / "brimlet").string());  // cannot be created
  d.set("VeyMyName", "Solvie");
  d.setData("VeyNuveloJeu", "{}");
  // The failed writes neither throw nor undo the change, so the program can go on with these
  // values until it ends.
  EXPECT_EQ(d.string("VeyMyName"), "Solvie");
  EXPECT_EQ(d.data("VeyNuveloJeu"), "{}");
  EXPECT_EQ(readFile(root_ / "a-file"), "x");
}

TEST_F(UserDefaultsTest, MemoryOnlyReadsTheFileAndNeverWrites) {
  {
    UserDefaults d(folder_.string());
    d.set("VeyNuveloNiveau", 3);
  }
  const std::string before = readFile(file());
  UserDefaults d(folder_.string());
  d.setWritesToMemoryOnly(true);
  // The switch is turned on after loading and stops only the writes; the values already read stay.
  EXPECT_EQ(d.integer("VeyNuveloNiveau"), 3);
  d.set("VeyNuveloNiveau", 4);
  d.set("VeyNuveloMalade", true);
  EXPECT_EQ(d.integer("VeyNuveloNiveau"), 4);
  EXPECT_EQ(d.boolean("VeyNuveloMalade"), true);
  // Compares the whole text, so even a rewrite that changed just the layout would be noticed.
  EXPECT_EQ(readFile(file()), before);

  UserDefaults fresh((root_ / "never").string());
  fresh.setWritesToMemoryOnly(true);
  fresh.set("x", 1);
  // The folder itself must not appear, since creating it would already be a write.
  EXPECT_FALSE(fs::exists(root_ / "never"));
}

TEST_F(UserDefaultsTest, ChangedFiresOncePerRealChange) {
  UserDefaults d(folder_.string());
  std::vector<std::string> seen;
  auto sub = d.changed.connect([&](const std::string& key) {
    // Reads the store from inside the callback: the new value must already be in place when the
    // signal fires, and a removed key already gone. dump keeps the quotes of a text, hence b="x"
    // in the expected list, and "-" stands for a missing key.
    seen.push_back(key + "=" + (d.contains(key) ? d.json(key)->dump() : "-"));
  });
  d.set("a", 1);
  d.set("a", 1);  // same value: nothing
  d.set("a", 2);
  d.set("b", "x");
  d.remove("b");
  d.remove("b");  // already gone: nothing
  d.remove("never");
  EXPECT_EQ(seen, (std::vector<std::string>{"a=1", "a=2", "b=\"x\"", "b=-"}));
}

TEST_F(UserDefaultsTest, StandardFolderFollowsTheEnvironment) {
  struct Env {
    const char* name;
    // Holds a copy, because the pointer from getenv may become invalid once setenv changes the
    // variable. Empty means that the variable was not set.
    std::optional<std::string> saved;
  };
  Env env[] = {{"BRIMLET_CONFIG_DIR", {}}, {"XDG_CONFIG_HOME", {}}, {"HOME", {}}};
  for (auto& e : env)
    if (const char* v = std::getenv(e.name)) e.saved = v;
  // A null value unsets the variable, which is not the same as setting it to an empty text; the
  // table needs both.
  auto setEnv = [](const char* name, const char* value) {
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  };

  struct Case {
    const char* name;
    const char* configDir;
    const char* xdg;
    const char* home;
    std::string expected;
  };
  // The order is the override variable, then the XDG folder, then .config under the home folder.
  // The override is used as it stands, while the other two get "brimlet" added. An XDG value
  // counts only if it is an absolute path.
  const Case cases[] = {
      {"override variable", "/srv/brimlet-test", "/cfg", "/home/u", "/srv/brimlet-test"},
      {"XDG folder", nullptr, "/cfg", "/home/u", "/cfg/brimlet"},
      {"empty XDG is ignored", nullptr, "", "/home/u", "/home/u/.config/brimlet"},
      {"relative XDG is ignored", nullptr, "rel/cfg", "/home/u", "/home/u/.config/brimlet"},
      {"no XDG", nullptr, nullptr, "/home/u", "/home/u/.config/brimlet"},
  };
  // A folder given in code wins over the environment, so it has to be cleared before the variables
  // can decide.
  UserDefaults::setStandardFolder("");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    setEnv("BRIMLET_CONFIG_DIR", c.configDir);
    setEnv("XDG_CONFIG_HOME", c.xdg);
    setEnv("HOME", c.home);
    // The variables change between rows, so the folder must be worked out anew and not remembered
    // from the first call.
    EXPECT_EQ(UserDefaults::standardFolder(), c.expected);
  }
  UserDefaults::setStandardFolder("/given/by/a/test");
  EXPECT_EQ(UserDefaults::standardFolder(), "/given/by/a/test");
  // The environment belongs to the whole process, and later tests may read these variables too.
  for (auto& e : env) setEnv(e.name, e.saved ? e.saved->c_str() : nullptr);
}

TEST_F(UserDefaultsTest, StandardStoreMovesWithItsFolder) {
  const fs::path other = root_ / "other";
  {
    // Prepares a second folder with another value under the same key, so the reads below tell
    // which file the store is using.
    UserDefaults d(other.string());
    d.set("VeyMyName", "Chloé");
  }
  UserDefaults::setStandardFolder(folder_.string());
  UserDefaults& standard = UserDefaults::standard();
  standard.set("VeyMyName", "Solvie");
  // Reads through a separate store, to see that the value reached the file in the chosen folder.
  EXPECT_EQ(UserDefaults(folder_.string()).string("VeyMyName"), "Solvie");

  UserDefaults::setStandardFolder(other.string());
  // The shared store stays the same object when its folder changes and loads the new file in
  // place, so a reference taken earlier stays valid. Values of the old folder do not carry over:
  // "Solvie" gives way to "Chloé".
  EXPECT_EQ(&UserDefaults::standard(), &standard);
  EXPECT_EQ(standard.folder(), other.string());
  EXPECT_EQ(standard.string("VeyMyName"), "Chloé");
  UserDefaults::setStandardFolder((root_ / "gone").string());  // leave no store on the test's folders
}
