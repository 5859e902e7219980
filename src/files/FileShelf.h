#pragma once
// The one file shelf: files parked in the island, newest first, at most 30,
// kept across launches under "fileShelf.paths". Besides its list it marks
// one file selected and one being dragged out, and hands out pictures of
// its files (the type's icon at once, then a thumbnail made on a work
// queue, cached by URL for the process).
//
// The stored list holds POSIX paths; a path that is not UTF-8 is stored as
// its escaped file:// URI instead, since the store only holds UTF-8 text.
//
// Main thread only.
#include "base/MainQueue.h"
#include "base/Published.h"
#include "base/WeakPtr.h"
#include "ui/Image.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace brim {

class UserDefaults;
class GlobalInput;
class FileThumbnails;
class Pasteboard;

class FileShelf : public ObservableObject {
 public:
  static constexpr std::size_t kCapacity = 30;
  static constexpr const char* kKey = "fileShelf.paths";
  static constexpr Seconds kDragPoll{0.05};
  static constexpr Seconds kDragClear{0.35};

  // Loads the stored list, less the files that no longer exist. input tells
  // whether the left button is held (none: never); thumbnails draws the
  // pictures (none: no pictures).
  explicit FileShelf(UserDefaults& defaults, GlobalInput* input = nullptr, FileThumbnails* thumbnails = nullptr);

  Published<std::vector<std::string>> items{this, {}};  // file URLs
  Published<std::optional<std::string>> selected{this, std::nullopt};
  Published<std::optional<std::string>> dragging{this, std::nullopt};  // being dragged out

  // Keeps the file URLs among urls, in their standard form, puts them in
  // front in their order (one already there moves to the front), keeps 30;
  // a single file becomes the selected one, several leave none selected. Saves.
  void add(const std::vector<std::string>& urls);
  // Takes url off the shelf (and off the selection and the drag mark). Saves, also when it was not there.
  void remove(const std::string& url);
  // Empties the shelf and the selection; a drag mark stays until its poll ends it. Saves.
  void clear();
  // Selects url (on the shelf or not), or nothing when it was the selected one.
  void toggleSelect(const std::string& url);
  // Drops the files that no longer exist; saves only when one went.
  void prune();
  // The selected file alone, else every file.
  std::vector<std::string> shareSet() const;

  // Marks url as being dragged out until kDragClear after the left button
  // is seen released (polled every kDragPoll); a newer drag keeps its mark.
  void beginDrag(const std::string& url);

  // The file's picture: a cached thumbnail at once (one call); else its
  // icon at once and, later on the main queue, its thumbnail when one can
  // be made. Never called after the shelf is gone.
  using ThumbnailCompletion = std::function<void(const ui::Image&)>;
  void thumbnail(const std::string& url, Size points, ThumbnailCompletion completion);
  // The screen's scale the thumbnails are made for.
  double thumbnailScale = 2;

  // Replaces the clipboard's content with the files: as a URI list, as
  // copied files for file managers, and their paths as text. An empty list
  // only clears it.
  static void copyToPasteboard(const std::vector<std::string>& urls, Pasteboard& board);

  // A file URL's standard form ("." and ".." resolved, escapes as GLib
  // writes them); none for anything but a local file URL.
  static std::optional<std::string> standardFileURL(const std::string& url);

 private:
  void save();

  UserDefaults& defaults_;
  GlobalInput* input_;
  FileThumbnails* thumbnails_;
  std::map<std::string, ui::Image> thumbs_;
  Timer dragPoll_;
  Timer dragClear_;
  WeakPtrFactory<FileShelf> weak_{this};  // last member: posted blocks hold it
};

}  // namespace brim
