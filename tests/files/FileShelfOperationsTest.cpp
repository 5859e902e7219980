/*
 * Exercises the shelf of files on real files and a real settings store, while the mouse button,
 * the thumbnails and the time are under the test's control. Most tests fill a shelf through add(),
 * change it, then compare its items, selection or drag mark with what a freshly opened store reads
 * from disk. To tell a write from no write, a marker is put in the store first and looked for
 * afterwards. Delayed work, such as the drag poll and the delivery of thumbnails, happens when the
 * test moves the manual queue on.
 */
#include "files/FileShelf.h"

#include "base/ManualQueue.h"
#include "base/Text.h"
#include "base/UserDefaults.h"
#include "base/WorkQueue.h"
#include "platform/FileThumbnails.h"
#include "platform/GlobalInput.h"
#include "support/Scratch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace brim {
namespace {

namespace fs = std::filesystem;

// scratch comes first because config is a path inside it, and the queue comes before the scope
// that makes it the main queue.
struct ShelfFixture : ::testing::Test {
  test::Scratch scratch;
  ManualQueue queue;
  ScopedMainQueue scope{queue};
  std::string config = scratch / "config";
  FakeGlobalInput input;
  FakeFileThumbnails pictures;

  // Returns the path; the file's content is its own name.
  std::string file(const std::string& name) { return scratch.write("files/" + name, name); }
  // Creates no file and encodes nothing, so it suits plain ASCII names and can also name a file
  // that does not exist.
  std::string url(const std::string& name) { return "file://" + scratch.path().string() + "/files/" + name; }
  std::vector<std::string> urls(std::initializer_list<const char*> names) {
    std::vector<std::string> out;
    for (auto* n : names) out.push_back(url(n));
    return out;
  }
  // Opens the store anew, so it shows what was saved and not what a shelf holds in memory. Empty
  // when the key was never written.
  std::optional<std::vector<std::string>> stored() const { return UserDefaults(config).stringArray(FileShelf::kKey); }
  // A value the shelf never writes, to see whether it writes at all.
  void markStore(UserDefaults& store) { store.set(FileShelf::kKey, std::vector<std::string>{"untouched"}); }
};

TEST_F(ShelfFixture, AddAndRemoveFollowTheirRules) {
  for (auto* n : {"a", "b", "c"}) file(n);
  struct Case {
    std::string name;
    // Each inner list is one call to add(). How the files are grouped matters, since a call that
    // brings a single file also selects it.
    std::vector<std::vector<std::string>> adds;
    std::vector<std::string> items;
    std::optional<std::string> selected;
  };
  const std::vector<Case> cases{
      {"a repeated file stands once, at its first place", {urls({"a", "b", "a"})}, urls({"a", "b"}), std::nullopt},
      {"one file already there moves to the front and is selected", {urls({"a", "b"}), urls({"b"})}, urls({"b", "a"}), url("b")},
      {"two files go in front in their order, none selected", {urls({"c"}), urls({"a", "b"})}, urls({"a", "b", "c"}), std::nullopt},
      {"nothing but web links changes nothing", {urls({"c"}), {"https://example.org/a"}}, urls({"c"}), url("c")},
      {"an empty list changes nothing", {urls({"c"}), {}}, urls({"c"}), url("c")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this the shelf would load the list that the previous case saved.
    fs::remove_all(config);
    UserDefaults store(config);
    FileShelf shelf(store, &input, &pictures);
    for (const auto& a : c.adds) shelf.add(a);
    EXPECT_EQ(*shelf.items, c.items);
    EXPECT_EQ(*shelf.selected, c.selected);
  }
}

TEST_F(ShelfFixture, ThirtyOneNewFilesKeepTheFirstThirtyAndDropTheOlderOnes) {
  UserDefaults store(config);
  FileShelf shelf(store);
  file("old");
  shelf.add({url("old")});
  std::vector<std::string> many;
  for (int i = 0; i < 31; ++i) many.push_back(url("n" + std::to_string(i)));
  for (int i = 0; i < 31; ++i) file("n" + std::to_string(i));
  // All 31 in one call: n0 to n29 stay, while n30 and the older file fall off the end.
  shelf.add(many);
  ASSERT_EQ(shelf.items->size(), 30u);
  EXPECT_EQ(shelf.items->front(), url("n0"));
  EXPECT_EQ(shelf.items->back(), url("n29"));
  EXPECT_EQ(stored()->size(), 30u);
  // One more on a full shelf drops the oldest.
  shelf.add({url("old")});
  EXPECT_EQ(shelf.items->front(), url("old"));
  // Now "old" is first and n29, the last of the thirty, has made room for it.
  EXPECT_EQ(shelf.items->back(), url("n28"));
}

TEST_F(ShelfFixture, RemovingAnAbsentFileStillWritesAndRemovingTheDraggedOneClearsItsMark) {
  file("a");
  file("b");
  UserDefaults store(config);
  FileShelf shelf(store, &input);
  shelf.add(urls({"a", "b"}));
  // The marker must be gone after remove(), which shows that it saved the list although nothing
  // was taken out.
  markStore(store);
  shelf.remove(url("zzz"));
  EXPECT_EQ(*shelf.items, urls({"a", "b"}));
  EXPECT_EQ(stored(), (std::vector<std::string>{scratch / "files/a", scratch / "files/b"}));

  shelf.toggleSelect(url("a"));
  // The button is down before the drag begins, as in a real drag; the poll takes a raised button
  // for the end of it.
  input.leftDown = true;
  shelf.beginDrag(url("a"));
  EXPECT_EQ(*shelf.dragging, url("a"));
  shelf.remove(url("a"));
  EXPECT_EQ(*shelf.dragging, std::nullopt);
  EXPECT_EQ(*shelf.selected, std::nullopt);
}

TEST_F(ShelfFixture, ToggleSelectPicksAnyURLAndDropsTheSelectedOne) {
  file("a");
  UserDefaults store(config);
  FileShelf shelf(store);
  shelf.add(urls({"a"}));
  markStore(store);
  // Adding a single file selected it, so this first toggle takes the selection away.
  shelf.toggleSelect(url("a"));
  EXPECT_EQ(*shelf.selected, std::nullopt);
  shelf.toggleSelect(url("elsewhere"));  // not on the shelf: selected all the same
  EXPECT_EQ(*shelf.selected, url("elsewhere"));
  EXPECT_EQ(stored(), (std::vector<std::string>{"untouched"}));  // selection is never saved
  // The share set is the selected URL when there is one, otherwise what is on the shelf.
  EXPECT_EQ(shelf.shareSet(), urls({"elsewhere"}));
  shelf.toggleSelect(url("elsewhere"));
  EXPECT_EQ(shelf.shareSet(), urls({"a"}));
}

TEST_F(ShelfFixture, PruneWritesOnlyWhenAFileWentAndForgetsItsSelection) {
  file("a");
  std::string b = file("b");
  UserDefaults store(config);
  FileShelf shelf(store);
  shelf.add(urls({"a"}));
  // Added on its own, so b is the selected file, and the one removed from disk below.
  shelf.add(urls({"b"}));
  markStore(store);
  shelf.prune();
  EXPECT_EQ(stored(), (std::vector<std::string>{"untouched"}));
  EXPECT_EQ(*shelf.selected, url("b"));

  fs::remove(b);
  shelf.prune();
  EXPECT_EQ(*shelf.items, urls({"a"}));
  EXPECT_EQ(*shelf.selected, std::nullopt);
  EXPECT_EQ(stored(), (std::vector<std::string>{scratch / "files/a"}));
}

TEST_F(ShelfFixture, AStoredListOfThirtyFiveLoadsWholeAndTheNextAddTrims) {
  std::vector<std::string> paths;
  for (int i = 0; i < 35; ++i) paths.push_back(file("s" + std::to_string(i)));
  {
    UserDefaults store(config);
    // Written straight to the store, past the limit that add() applies. The block closes this
    // store before the shelf's own is opened.
    store.set(FileShelf::kKey, paths);
  }
  UserDefaults store(config);
  FileShelf shelf(store);
  EXPECT_EQ(shelf.items->size(), 35u);
  EXPECT_EQ(stored()->size(), 35u);
  // Loading trimmed nothing; this add does. s34 moves from the last place to the first, s0 to s28
  // follow, and s29 to s33 are dropped: 1 + 29 = 30.
  shelf.add({url("s34")});
  EXPECT_EQ(shelf.items->size(), 30u);
  EXPECT_EQ(shelf.items->front(), url("s34"));
  EXPECT_EQ(shelf.items->back(), url("s28"));
}

TEST_F(ShelfFixture, APathThatIsNotUtf8SurvivesTheNextLaunch) {
  // The lone byte E9 is é in Latin-1 but is not valid UTF-8. The dot ends the hex escape, which
  // would otherwise take in any hex digit after it.
  const std::string odd = scratch.path().string() + "/files/caf\xe9.txt";  // Latin-1, as an old disk has it
  fs::create_directories(scratch.path() / "files");

  { std::ofstream(odd) << "x"; }
  std::string plain = file("plain.txt");
  {
    UserDefaults store(config);
    FileShelf shelf(store);
    // %E9 decodes to that same single byte, so the URL can name the file even though its path is
    // not valid text.
    shelf.add({"file://" + scratch.path().string() + "/files/caf%E9.txt", "file://" + plain});
    ASSERT_EQ(shelf.items->size(), 2u);
  }
  auto saved = stored();
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->at(1), plain);  // other paths stay paths
  UserDefaults store(config);
  FileShelf shelf(store);
  ASSERT_EQ(shelf.items->size(), 2u);
  // The reloaded URL must lead back to the exact bytes of the name, or the file could not be
  // found.
  EXPECT_EQ(pathFromFileURL(shelf.items->at(0)), odd);
}

TEST_F(ShelfFixture, TheDragMarkEndsAfterTheButtonIsReleasedUnlessANewerDragTookIt) {
  file("a");
  file("b");
  UserDefaults store(config);
  FileShelf shelf(store, &input);
  shelf.add(urls({"a", "b"}));

  input.leftDown = true;
  shelf.beginDrag(url("a"));
  // The time alone does not end the mark; the button is still down.
  queue.advance(Seconds(1.02));
  EXPECT_EQ(*shelf.dragging, url("a"));  // held: the poll waits

  shelf.clear();  // a clear during the drag leaves the mark to the poll
  EXPECT_EQ(*shelf.dragging, url("a"));
  input.leftDown = false;
  queue.advance(FileShelf::kDragPoll);  // the release is seen
  // The mark outlasts the seen release by 0.35 s: at 0.30 s it is still there, and 0.06 s later,
  // at 0.36 s, it is gone.
  queue.advance(Seconds(0.3));
  EXPECT_EQ(*shelf.dragging, url("a"));
  queue.advance(Seconds(0.06));
  EXPECT_EQ(*shelf.dragging, std::nullopt);

  // A then B within 0.35 s of A's release: B keeps its mark.
  shelf.add(urls({"a", "b"}));
  input.leftDown = true;
  shelf.beginDrag(url("a"));
  input.leftDown = false;
  queue.advance(FileShelf::kDragPoll);
  // 0.1 s into A's delay, so its end is still due 0.25 s from now, after B's drag has begun.
  queue.advance(Seconds(0.1));
  input.leftDown = true;
  shelf.beginDrag(url("b"));
  // Runs past the end of A's delay, which must leave a mark that now belongs to B alone.
  queue.advance(Seconds(0.5));
  EXPECT_EQ(*shelf.dragging, url("b"));
  input.leftDown = false;
  queue.advance(Seconds(0.5));
  EXPECT_EQ(*shelf.dragging, std::nullopt);
}

TEST_F(ShelfFixture, AFileShowsItsIconAtOnceThenItsThumbnailWhichIsCached) {
  // Background work then runs within the call, leaving just the delivery on the manual queue. The
  // setting is global, so it is put back at the end.
  WorkQueue::setInlineForTests(true);
  std::string a = file("a.png");
  std::string b = file("b.txt");
  // Two pixels wide, while the icon is one, so the widths recorded below tell which image came.
  pictures.pictures[a] = IconPixels{2, 2, {0xffff0000u, 0xffff0000u, 0xffff0000u, 0xffff0000u}};
  UserDefaults store(config);
  FileShelf shelf(store, &input, &pictures);
  shelf.thumbnailScale = 3;

  std::vector<int> widths;
  shelf.thumbnail(url("a.png"), Size{96, 96}, [&](const ui::Image& img) { widths.push_back(img.pixelWidth()); });
  EXPECT_EQ(widths, (std::vector<int>{1}));  // the icon, before the call returns
  queue.runPending();
  EXPECT_EQ(widths, (std::vector<int>{1, 2}));
  // Asked for in device pixels: 96 times the scale of 3 is 288.
  EXPECT_EQ(pictures.asked(), (std::vector<std::pair<std::string, int>>{{a, 288}}));

  widths.clear();
  shelf.thumbnail(url("a.png"), Size{20, 20}, [&](const ui::Image& img) { widths.push_back(img.pixelWidth()); });
  queue.runPending();
  EXPECT_EQ(widths, (std::vector<int>{2}));  // once, from the cache, whatever the size
  EXPECT_EQ(pictures.asked().size(), 1u);

  // No thumbnail: the icon stays, and the next request asks again.
  widths.clear();
  shelf.thumbnail(url("b.txt"), Size{96, 96}, [&](const ui::Image& img) { widths.push_back(img.pixelWidth()); });
  shelf.thumbnail(url("b.txt"), Size{96, 96}, [&](const ui::Image& img) { widths.push_back(img.pixelWidth()); });
  queue.runPending();
  EXPECT_EQ(widths, (std::vector<int>{1, 1}));
  // One request for a.png and two for b.txt: the lack of a picture is not remembered.
  EXPECT_EQ(pictures.asked().size(), 3u);
  WorkQueue::setInlineForTests(false);
}

TEST_F(ShelfFixture, AThumbnailArrivingAfterTheShelfIsGoneCallsNobody) {
  WorkQueue::setInlineForTests(true);
  std::string a = file("a.png");
  // A picture must exist, or there would be nothing to deliver late and the test would pass for no
  // reason.
  pictures.pictures[a] = IconPixels{2, 2, {0, 0, 0, 0}};
  int calls = 0;
  {
    UserDefaults store(config);
    FileShelf shelf(store, &input, &pictures);
    shelf.thumbnail(url("a.png"), Size{96, 96}, [&](const ui::Image&) { ++calls; });
    EXPECT_EQ(calls, 1);
  }
  // The thumbnail's delivery is still queued when the block destroys the shelf; running it now
  // must not reach the callback.
  queue.runPending();
  EXPECT_EQ(calls, 1);
  WorkQueue::setInlineForTests(false);
}

}  // namespace
}  // namespace brim
