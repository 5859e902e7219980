#include "notices/NotificationFeed.h"

#include "base/ManualQueue.h"
#include "base/UserDefaults.h"
#include "platform/LinuxFileWatcher.h"
#include "support/PipedChild.h"
#include "support/StoreQueue.h"

#include <gtest/gtest.h>
#include <plist/plist.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace brim {
namespace {

// Real time each small step of virtual time may wait for the bus, the store
// and the file watch: on a loaded machine their answers take a while, and
// a step must not move the clock past what has not arrived yet.
constexpr Seconds kStepWait{1};

using Source = VeyNotif::Source;

// A notification record's property list: {"req": {entries}}.
std::string recordPlist(const std::vector<std::pair<std::string, plist_t>>& entries, bool binary = true) {
  plist_t req = plist_new_dict();
  for (auto& [k, v] : entries) plist_dict_set_item(req, k.c_str(), v);
  plist_t root = plist_new_dict();
  plist_dict_set_item(root, "req", req);
  char* out = nullptr;
  uint32_t len = 0;
  if (binary)
    plist_to_bin(root, &out, &len);
  else
    plist_to_xml(root, &out, &len);
  std::string s(out, len);
  std::free(out);
  plist_free(root);
  return s;
}

std::string message(const std::string& title, const std::string& subtitle, const std::string& body) {
  return recordPlist({{"titl", plist_new_string(title.c_str())},
                      {"subt", plist_new_string(subtitle.c_str())},
                      {"body", plist_new_string(body.c_str())}});
}

std::string hex(const std::string& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

TEST(NotificationParse, Table) {
  using TB = std::pair<std::string, std::string>;
  struct Case {
    const char* name;
    Source source;
    std::string data;
    std::optional<TB> titleBody;
    // The same texts as a desktop notification (summary, body), for the rows
    // a notification without a subtitle can carry: the straight path from
    // the session bus must decide the same.
    std::optional<TB> desktop = std::nullopt;
  };
  const std::vector<Case> cases = {
      {"messages plain", Source::messages, message("Léa", "", "On mange ?"), TB{"Léa", "On mange ?"},
       TB{"Léa", "On mange ?"}},
      {"messages subtitle equals title", Source::messages, message("Léa", "Léa", "Salut"), TB{"Léa", "Salut"}},
      {"messages group subtitle", Source::messages, message("Famille", "Papa", "À table"),
       TB{"Famille", "Papa : À table"}},
      {"messages empty text keeps the colon", Source::messages, message("Famille", "Papa", ""),
       TB{"Famille", "Papa : "}},
      {"messages blank title", Source::messages, message(" \n", "", "Coucou"), TB{"Messages", "Coucou"},
       TB{" \n", "Coucou"}},
      {"trimmed before comparing", Source::messages, message(" Léa\n", "Léa ", "\tSalut\u00A0"), TB{"Léa", "Salut"},
       TB{" Léa\n", "\tSalut\u00A0"}},
      {"mail subtitle wins", Source::mail, message("Banque", "Relevé de compte", "Bonjour…"),
       TB{"Banque", "Relevé de compte"}},
      {"mail text without subtitle", Source::mail, message("Banque", "", "Bonjour"), TB{"Banque", "Bonjour"},
       TB{"Banque", "Bonjour"}},
      {"mail empty title", Source::mail, message("", "Objet", "x"), TB{"Mail", "Objet"}},
      {"subtitle alone", Source::messages, message("  ", "Papa", " "), std::nullopt, TB{"  ", " "}},
      {"number title", Source::messages,
       recordPlist({{"titl", plist_new_uint(42)}, {"body", plist_new_string("texte")}}), TB{"Messages", "texte"}},
      {"xml form", Source::mail, recordPlist({{"titl", plist_new_string("X")}}, false), TB{"X", ""}, TB{"X", ""}},
      {"garbage", Source::messages, std::string("\x00\x01garbage", 9), std::nullopt},
      {"empty", Source::messages, "", std::nullopt},
      {"req not a dictionary", Source::messages,
       [] {
         plist_t root = plist_new_dict();
         plist_dict_set_item(root, "req", plist_new_string("x"));
         char* out = nullptr;
         uint32_t len = 0;
         plist_to_bin(root, &out, &len);
         std::string s(out, len);
         std::free(out);
         plist_free(root);
         return s;
       }(),
       std::nullopt},
  };
  ManualQueue queue;
  ScopedMainQueue scope{queue};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto n = NotificationFeed::parse(c.data, c.source);
    ASSERT_EQ(n.has_value(), c.titleBody.has_value());
    if (!n) continue;
    EXPECT_EQ(n->source, c.source);
    EXPECT_EQ(n->title, c.titleBody->first);
    EXPECT_EQ(n->body, c.titleBody->second);
    EXPECT_EQ(n->count, 1);
    EXPECT_FALSE(n->url.has_value());
  }
  // The same rows, straight from the session bus.
  AppIdentifiers identifiers;
  int straight = 0;
  for (const auto& c : cases) {
    if (!c.desktop) continue;
    SCOPED_TRACE(std::string("straight: ") + c.name);
    ++straight;
    DesktopNotification n{"x", c.source == Source::mail ? "thunderbird" : "signal-desktop", c.desktop->first,
                          c.desktop->second};
    auto d = NotificationFeed::decode(n, identifiers);
    ASSERT_EQ(d.has_value(), c.titleBody.has_value());
    if (!d) continue;
    EXPECT_EQ(d->source, c.source);
    EXPECT_EQ(d->title, c.titleBody->first);
    EXPECT_EQ(d->body, c.titleBody->second);
  }
  EXPECT_EQ(straight, 6);
}

TEST(NotificationStraight, KeptApplicationsOnly) {
  AppIdentifiers identifiers;
  struct Case {
    const char* name;
    DesktopNotification n;
    std::optional<Source> source;
  };
  const std::vector<Case> cases = {
      {"messaging by desktop entry", {"Signal", "signal-desktop", "s", "b"}, Source::messages},
      {"mail by application name", {"Thunderbird", "", "s", "b"}, Source::mail},
      {"desktop entry with its suffix", {"x", "org.gnome.Evolution.desktop", "s", "b"}, Source::mail},
      {"other application", {"Firefox", "firefox", "s", "b"}, std::nullopt},
      {"the sibling is not a notice here", {"Parlorin", "fr.dravo.Parlorin", "s", "b"}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NotificationFeed::sourceOf(c.n, identifiers), c.source);
  }
}

TEST(NotificationStraight, EachKeptNotificationIsANoticeAtOnce) {
  ManualQueue queue;
  ScopedMainQueue scope{queue};
  FakeNotificationMonitor monitor;
  AppIdentifiers identifiers;
  NotificationFeed feed(monitor, identifiers);
  EXPECT_TRUE(feed.folder().empty());
  std::vector<VeyNotif> notices;
  feed.onNotif = [&](const VeyNotif& n) { notices.push_back(n); };
  int accessChanges = 0;
  auto sub = feed.needsAccess.observe([&](const bool&) { ++accessChanges; });
  monitor.send({"Signal", "signal-desktop", "Avant", "le départ"});  // before start: not ours yet
  feed.start();
  monitor.send({"Signal", "signal-desktop", "Léa", " On mange ?"});
  monitor.send({"Firefox", "firefox", "Téléchargement", "fini"});
  monitor.send({"Thunderbird", "", "Banque", "Relevé"});
  // In the monitor's own turn: no queue, no store, no timer in between.
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(notices[0].source, Source::messages);
  EXPECT_EQ(notices[0].title, "Léa");
  EXPECT_EQ(notices[0].body, "On mange ?");
  EXPECT_EQ(notices[1].source, Source::mail);
  EXPECT_EQ(notices[1].title, "Banque");
  EXPECT_EQ(notices[1].body, "Relevé");
  queue.advance(Seconds(60));
  EXPECT_EQ(notices.size(), 2u);
  EXPECT_FALSE(*feed.needsAccess);
  EXPECT_EQ(accessChanges, 0);
}

// A notice carries the application that sent it as its desktop entry names
// it, found the way the desktop's own list finds it; its kind still comes
// from the identifier table.
TEST(NotificationStraight, EachNoticeCarriesTheApplicationThatSentIt) {
  ManualQueue queue;
  ScopedMainQueue scope{queue};
  FakeNotificationMonitor monitor;
  AppIdentifiers identifiers;
  FakeDesktopApps apps;
  apps.names = {{"org.telegram.desktop", "Telegram"}, {"thunderbird", "Thunderbird"}, {"firefox", "Firefox"}};
  NotificationFeed feed(monitor, identifiers, &apps);
  std::vector<VeyNotif> notices;
  feed.onNotif = [&](const VeyNotif& n) { notices.push_back(n); };
  feed.start();
  struct Case {
    const char* name;
    DesktopNotification n;
    Source source;
    std::optional<DesktopApp> app;
  };
  const Case cases[] = {
      {"by its desktop-entry hint", {"Telegram Desktop", "org.telegram.desktop", "Hugo", "On part"}, Source::messages,
       DesktopApp{"org.telegram.desktop", "Telegram"}},
      {"a hint that names no entry: by its application name", {"thunderbird", "org.mozilla.Thunderbird", "Banque", "Relevé"},
       Source::mail, DesktopApp{"thunderbird", "Thunderbird"}},
      {"no hint: by its application name", {"thunderbird", "", "Banque", "Relevé"}, Source::mail,
       DesktopApp{"thunderbird", "Thunderbird"}},
      {"an application without an entry here", {"Signal", "signal-desktop", "Léa", "Salut"}, Source::messages,
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    notices.clear();
    monitor.send(c.n);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].source, c.source);
    EXPECT_EQ(notices[0].app, c.app);
    EXPECT_EQ(notices[0].shownName(), c.app ? c.app->name : notices[0].sourceName());
  }
}

// Beyond the table, an application is a messaging or mail one when its
// desktop entry says so in its Categories; the entry is found by the hint,
// else by what the application calls itself.
TEST(NotificationStraight, AnApplicationsEntrySaysWhatKindItIs) {
  ManualQueue queue;
  ScopedMainQueue scope{queue};
  FakeNotificationMonitor monitor;
  AppIdentifiers identifiers;
  FakeDesktopApps apps;
  apps.names = {{"telegram-desktop", "Telegram"},
                {"org.example.Courriel", "Courriel"},
                {"hexchat", "HexChat"},
                {"org.telegram.desktop", "Telegram Desktop"},
                {"firefox", "Firefox"},
                {"org.example.Tout", "Tout"},
                {"org.example.Rien", "Rien"},
                {"fr.dravo.Parlorin", "Parlorin"}};
  apps.categories = {{"telegram-desktop", {"Network", "InstantMessaging"}},
                     {"org.example.Courriel", {"Office", "Email"}},
                     {"hexchat", {"GTK", "Network", "Chat", "IRCClient"}},
                     {"firefox", {"Network", "WebBrowser"}},
                     {"org.example.Tout", {"Network", "Email", "InstantMessaging"}},
                     {"org.example.Rien", {"Utility", "X-Email", "InstantMessagingTools"}},
                     {"fr.dravo.Parlorin", {"Network", "InstantMessaging"}}};
  apps.aliases = {{"Telegram", "telegram-desktop"}, {"TelegramDesktop", "org.telegram.desktop"}};
  NotificationFeed feed(monitor, identifiers, &apps);
  std::vector<VeyNotif> notices;
  feed.onNotif = [&](const VeyNotif& n) { notices.push_back(n); };
  feed.start();
  struct Case {
    const char* name;
    DesktopNotification n;
    std::optional<Source> source;  // none: no notice
    const char* app;               // the entry the notice carries
  };
  const Case cases[] = {
      {"instant messaging, by its name alone", {"Telegram", "", "Hugo", "On part"}, Source::messages,
       "telegram-desktop"},
      {"instant messaging, by its hint", {"Telegram", "telegram-desktop", "Hugo", "On part"}, Source::messages,
       "telegram-desktop"},
      {"email", {"Courriel", "org.example.Courriel", "Banque", "Relevé"}, Source::mail, "org.example.Courriel"},
      {"chat", {"HexChat", "hexchat", "#brimlet", "salut"}, Source::messages, "hexchat"},
      {"the first of its kinds", {"Tout", "org.example.Tout", "Banque", "Relevé"}, Source::mail, "org.example.Tout"},
      // The identifier table knows the entry its name led to.
      {"known by the entry its name leads to", {"TelegramDesktop", "", "Hugo", "On part"}, Source::messages,
       "org.telegram.desktop"},
      {"a browser", {"Firefox", "firefox", "Téléchargement", "fini"}, std::nullopt, nullptr},
      {"a category is a whole part", {"Rien", "org.example.Rien", "t", "b"}, std::nullopt, nullptr},
      {"no entry", {"Inconnu", "org.example.Inconnu", "t", "b"}, std::nullopt, nullptr},
      // Its notices come through the suite link.
      {"the sibling app, though it says it is one", {"Parlorin", "fr.dravo.Parlorin", "t", "b"}, std::nullopt,
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    notices.clear();
    monitor.send(c.n);
    ASSERT_EQ(notices.size(), c.source ? 1u : 0u);
    if (!c.source) continue;
    EXPECT_EQ(notices[0].source, *c.source);
    ASSERT_TRUE(notices[0].app);
    EXPECT_EQ(notices[0].app->id, c.app);
    EXPECT_EQ(notices[0].shownName(), apps.names[c.app]);
  }
}

TEST(NotificationStraight, AConfiguredFolderKeepsTheStore) {
  ManualQueue queue;
  ScopedMainQueue scope{queue};
  char tmpl[] = "/tmp/brimlet-feedcfg-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  std::string dir = tmpl;
  UserDefaults settings(dir + "/config");
  FakeNotificationMonitor monitor;
  AppIdentifiers identifiers;
  FakeFileWatcher files;
  {
    auto feed = NotificationFeed::fromSettings(settings, files, &monitor, &identifiers);
    EXPECT_TRUE(feed.folder().empty());
  }
  settings.set(NotificationFeed::kFolderKey, dir + "/store");
  {
    auto feed = NotificationFeed::fromSettings(settings, files, &monitor, &identifiers);
    EXPECT_EQ(feed.folder(), dir + "/store");
    std::vector<VeyNotif> notices;
    feed.onNotif = [&](const VeyNotif& n) { notices.push_back(n); };
    feed.start();
    monitor.send({"Signal", "signal-desktop", "Léa", "Salut"});
    test::drainStoreQueue(queue);
    EXPECT_TRUE(notices.empty());  // the store's writer delivers, not the bus
    EXPECT_TRUE(*feed.needsAccess);  // no store there yet
  }
  std::filesystem::remove_all(dir);
}

// A live writer: the sqlite3 shell as a separate process, fed statements on
// its standard input; each batch ends with a marker the test waits for.
class StoreWriter {
 public:
  explicit StoreWriter(const std::string& db) {
    auto child = test::spawnPiped({"sqlite3", "-batch", db});
    pid_ = child.pid;
    if (pid_ <= 0) return;
    to_ = ::fdopen(child.to, "w");
    from_ = ::fdopen(child.from, "r");
  }
  ~StoreWriter() { stop(); }
  // Runs the statements and waits until the shell has done them.
  bool run(const std::string& sql) {
    if (!to_) return false;
    std::string marker = "done-" + std::to_string(++batches_);
    std::fprintf(to_, "%s\nSELECT '%s';\n", sql.c_str(), marker.c_str());
    std::fflush(to_);
    char line[512];
    while (std::fgets(line, sizeof line, from_))
      if (std::string(line).starts_with(marker)) return true;
    return false;
  }
  void stop() {
    if (pid_ <= 0) return;
    std::fclose(to_);
    std::fclose(from_);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  FILE* to_ = nullptr;
  FILE* from_ = nullptr;
  int batches_ = 0;
};

const char* kSchema =
    "PRAGMA journal_mode=WAL;"
    "CREATE TABLE app (app_id INTEGER PRIMARY KEY, identifier VARCHAR);"
    "CREATE TABLE record (rec_id INTEGER PRIMARY KEY, app_id INTEGER, uuid BLOB, data BLOB, delivered_date REAL);"
    "INSERT INTO app VALUES (1, 'com.apple.MobileSMS'), (2, 'com.apple.mail'), (3, 'org.example.Other'),"
    " (4, NULL);";

struct FeedTest : ::testing::Test {
  ManualQueue queue;
  ScopedMainQueue scope{queue};
  LinuxFileWatcher files;
  FakeFileWatcher fake;
  std::string dir;
  std::unique_ptr<NotificationFeed> feed;
  std::vector<VeyNotif> notices;
  int accessChanges = 0;
  Subscription accessSink;

  void SetUp() override {
    char tmpl[] = "/tmp/brimlet-feed-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    feed.reset();
    std::filesystem::remove_all(dir);
  }
  void startFeed() {
    feed = std::make_unique<NotificationFeed>(files, dir);
    feed->onNotif = [this](const VeyNotif& n) { notices.push_back(n); };
    accessSink = feed->needsAccess.observe([this](const bool&) { ++accessChanges; });
    feed->start();
  }
  std::string db() const { return dir + "/db"; }
  static std::string insert(int recID, int appID, const std::string& data) {
    return "INSERT INTO record (rec_id, app_id, data) VALUES (" + std::to_string(recID) + ", " + std::to_string(appID) +
           ", X'" + hex(data) + "');";
  }
  // Lets real I/O and virtual time run together until pred holds: each
  // 0.05 s of virtual time waits up to kStepWait of real time for the I/O
  // (long enough for a loaded machine: a wait that holds costs nothing).
  // Returns the virtual time it took, or a negative value when it never held.
  double pump(const std::function<bool()>& pred, double maxVirtual = 1.0) {
    Seconds start = queue.now();
    while ((queue.now() - start).count() <= maxVirtual) {
      if (queue.runUntil(pred, kStepWait)) return (queue.now() - start).count();
      queue.advance(Seconds(0.05));
    }
    return -1;
  }
  bool connected() {
    return queue.runUntil([&] { return !*feed->needsAccess && accessChanges >= 0; });
  }
  std::vector<std::string> titles() const {
    std::vector<std::string> out;
    for (auto& n : notices) out.push_back(n.title);
    return out;
  }
  // One turn of the fallback timer, waited for to its end: the read or
  // connect it queued has run and what it posted back has run too. Steps
  // that change nothing the test can see (a read that fails) need this;
  // waiting for a change would wait for ever.
  void fallbackTurn() {
    queue.advance(Seconds(NotificationFeed::kFallback));
    test::drainStoreQueue(queue);
  }
  // Waits until the feed has taken its first connection.
  void settleConnect() {
    // The connect runs on the store queue; its result comes back as a post.
    test::drainStoreQueue(queue);
  }
};

TEST_F(FeedTest, LiveWriterRecordsBecomeNoticesInOrder) {
  StoreWriter writer(db());
  ASSERT_TRUE(writer.run(std::string(kSchema) + insert(1, 1, message("Ancien", "", "déjà là"))));
  startFeed();
  settleConnect();
  EXPECT_FALSE(*feed->needsAccess);
  // Records of Messages and Mail, with others, broken ones and wrong types
  // between them, in one transaction.
  std::string batch = "BEGIN;";
  batch += insert(2, 1, message("Léa", "", "Un"));
  batch += insert(3, 3, message("Autre app", "", "x"));
  batch += insert(4, 2, message("Banque", "Relevé", "y"));
  batch += "INSERT INTO record (rec_id, app_id, data) VALUES (5, 1, X'00FF00');";
  batch += "INSERT INTO record (rec_id, app_id, data) VALUES (6, 1, 'not a blob');";
  batch += "INSERT INTO record (rec_id, app_id, data) VALUES (7, 1, NULL);";
  batch += insert(8, 4, message("Sans app", "", "z"));
  batch += insert(9, 1, message("Léa", "", "Deux"));
  batch += "COMMIT;";
  ASSERT_TRUE(writer.run(batch));
  double took = pump([&] { return notices.size() >= 3; });
  ASSERT_GE(took, 0) << "no notices";
  EXPECT_LE(took, 0.5);
  EXPECT_EQ(titles(), (std::vector<std::string>{"Léa", "Banque", "Léa"}));
  EXPECT_EQ(notices[0].source, Source::messages);
  EXPECT_EQ(notices[1].source, Source::mail);
  EXPECT_EQ(notices[1].body, "Relevé");
  EXPECT_EQ(notices[2].body, "Deux");
  // Nothing more comes for what was skipped.
  queue.advance(Seconds(20));
  queue.runUntil([] { return false; }, Seconds(0.2));
  EXPECT_EQ(notices.size(), 3u);
  ASSERT_TRUE(writer.run(insert(10, 2, message("Encore", "", "m"))));
  ASSERT_GE(pump([&] { return notices.size() == 4; }), 0);
  EXPECT_EQ(notices[3].title, "Encore");
}

TEST_F(FeedTest, BurstOfWritesIsReadOnceAfterTheDebounce) {
  StoreWriter writer(db());
  ASSERT_TRUE(writer.run(kSchema));
  startFeed();
  settleConnect();
  std::size_t idle = queue.pendingCount();
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(writer.run(insert(1 + i, 1, message("M" + std::to_string(i), "", "b"))));
  // The writes are seen (the debounce is scheduled); the read waits 0.15 s.
  ASSERT_TRUE(queue.runUntil([&] { return queue.pendingCount() > idle; }));
  queue.advance(Seconds(0.1));
  queue.runUntil([] { return false; }, Seconds(0.2));
  EXPECT_TRUE(notices.empty());
  queue.advance(Seconds(0.05));
  ASSERT_TRUE(queue.runUntil([&] { return notices.size() == 5; }));
  EXPECT_EQ(titles(), (std::vector<std::string>{"M0", "M1", "M2", "M3", "M4"}));
}

TEST_F(FeedTest, UnreadableStoreFlipsAccessOnceAndLosesNothing) {
  StoreWriter writer(db());
  ASSERT_TRUE(writer.run(kSchema));
  startFeed();
  settleConnect();
  ASSERT_TRUE(writer.run(insert(1, 1, message("Avant", "", "b"))));
  ASSERT_GE(pump([&] { return notices.size() == 1; }), 0);
  accessChanges = 0;

  // The store stops being readable: the next read fails, then every
  // reconnect.
  ASSERT_TRUE(writer.run("ALTER TABLE record RENAME TO record_hidden;"));
  for (int i = 0; i < 4 && !*feed->needsAccess; ++i) fallbackTurn();
  ASSERT_TRUE(*feed->needsAccess);
  // Reconnects that fail again change nothing.
  fallbackTurn();
  fallbackTurn();
  EXPECT_TRUE(*feed->needsAccess);
  EXPECT_EQ(accessChanges, 1);
  // Records written meanwhile.
  ASSERT_TRUE(writer.run(insert(2, 1, message("Pendant 1", "", "b")).replace(12, 6, "record_hidden") +
                         insert(3, 2, message("Pendant 2", "", "b")).replace(12, 6, "record_hidden")));
  ASSERT_TRUE(writer.run("ALTER TABLE record_hidden RENAME TO record;"));
  queue.advance(Seconds(20));
  ASSERT_TRUE(queue.runUntil([&] { return !*feed->needsAccess; }));
  EXPECT_EQ(accessChanges, 2);
  queue.advance(Seconds(20));
  ASSERT_TRUE(queue.runUntil([&] { return notices.size() == 3; }));
  EXPECT_EQ(titles(), (std::vector<std::string>{"Avant", "Pendant 1", "Pendant 2"}));
}

TEST_F(FeedTest, ReplacedStoreWithFewerRecordsResetsTheWatermark) {
  StoreWriter writer(db());
  ASSERT_TRUE(writer.run(kSchema));
  startFeed();
  settleConnect();
  std::string batch;
  for (int i = 1; i <= 5; ++i) batch += insert(i, 1, message("Ancien " + std::to_string(i), "", "b"));
  ASSERT_TRUE(writer.run(batch));
  ASSERT_GE(pump([&] { return notices.size() == 5; }), 0);
  // The store is replaced by a new one holding a single record: reads fail
  // on the way, and the reconnect finds a highest id below the watermark.
  ASSERT_TRUE(writer.run("ALTER TABLE record RENAME TO record_old;"));
  // A read ends on the changed schema, the next one drops the connection,
  // and the reconnect fails.
  for (int i = 0; i < 4 && !*feed->needsAccess; ++i) fallbackTurn();
  ASSERT_TRUE(*feed->needsAccess);
  ASSERT_TRUE(writer.run(
      "DROP TABLE record_old;"
      "CREATE TABLE record (rec_id INTEGER PRIMARY KEY, app_id INTEGER, uuid BLOB, data BLOB, delivered_date REAL);" +
      insert(1, 1, message("Déjà là", "", "b"))));
  queue.advance(Seconds(20));
  ASSERT_TRUE(queue.runUntil([&] { return !*feed->needsAccess; }));
  // New records of the new store are delivered, although their ids are
  // below the old watermark.
  ASSERT_TRUE(writer.run(insert(2, 2, message("Nouveau", "", "b"))));
  ASSERT_GE(pump([&] { return notices.size() == 6; }), 0);
  EXPECT_EQ(notices.back().title, "Nouveau");
}

TEST_F(FeedTest, MissingStoreAsksForAccessUntilItAppears) {
  startFeed();
  ASSERT_TRUE(queue.runUntil([&] { return *feed->needsAccess; }));
  queue.advance(Seconds(20));
  queue.runUntil([] { return false; }, Seconds(0.2));
  EXPECT_EQ(accessChanges, 1);
  StoreWriter writer(db());
  ASSERT_TRUE(writer.run(std::string(kSchema) + insert(1, 1, message("Avant", "", "b"))));
  queue.advance(Seconds(20));
  ASSERT_TRUE(queue.runUntil([&] { return !*feed->needsAccess; }));
  EXPECT_EQ(accessChanges, 2);
  // Records present at the first connect are not delivered; later ones are.
  ASSERT_TRUE(writer.run(insert(2, 1, message("Après", "", "b"))));
  ASSERT_GE(pump([&] { return !notices.empty(); }), 0);
  EXPECT_EQ(titles(), std::vector<std::string>{"Après"});
}

TEST_F(FeedTest, WatchesTheLogElseTheDatabaseAndFollowsItsReplacement) {
  StoreWriter writer(db());
  ASSERT_TRUE(writer.run(kSchema));
  feed = std::make_unique<NotificationFeed>(fake, dir);
  feed->onNotif = [this](const VeyNotif& n) { notices.push_back(n); };
  feed->start();
  ASSERT_TRUE(queue.runUntil([&] { return !fake.watched().empty(); }));
  EXPECT_EQ(fake.watched(), std::vector<std::string>{dir + "/db-wal"});

  // The log is replaced: 0.3 s later the feed watches again and reads.
  ASSERT_TRUE(writer.run(insert(1, 1, message("Un", "", "b"))));
  fake.fire(dir + "/db-wal", FileWatcher::rename);
  queue.advance(Seconds(0.29));
  queue.runUntil([] { return false; }, Seconds(0.1));
  EXPECT_TRUE(notices.empty());
  queue.advance(Seconds(0.01));
  ASSERT_TRUE(queue.runUntil([&] { return notices.size() == 1; }));
  EXPECT_EQ(fake.watched(), std::vector<std::string>{dir + "/db-wal"});

  // Nothing can be watched any more: the fallback still reads.
  writer.stop();
  fake.refused = {dir + "/db-wal", dir + "/db"};
  fake.fire(dir + "/db-wal", FileWatcher::remove);
  queue.advance(Seconds(0.3));
  EXPECT_TRUE(fake.watched().empty());
  StoreWriter later(db());
  ASSERT_TRUE(later.run(insert(2, 2, message("Deux", "", "b"))));
  queue.advance(Seconds(20));
  ASSERT_TRUE(queue.runUntil([&] { return notices.size() == 2; }));
  EXPECT_EQ(titles(), (std::vector<std::string>{"Un", "Deux"}));
}

TEST_F(FeedTest, WithoutALogTheDatabaseIsWatched) {
  StoreWriter writer(db());
  ASSERT_TRUE(writer.run(std::string(kSchema).substr(std::string("PRAGMA journal_mode=WAL;").size())));
  writer.stop();
  feed = std::make_unique<NotificationFeed>(fake, dir);
  feed->start();
  ASSERT_TRUE(queue.runUntil([&] { return !fake.watched().empty(); }));
  EXPECT_EQ(fake.watched(), std::vector<std::string>{dir + "/db"});
}

}  // namespace
}  // namespace brim
