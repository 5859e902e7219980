/*
 * Keeps a list of files as canonical file URLs, newest first, so that comparing strings is enough
 * to find duplicates. Changes to the list end in save(), which writes paths to the user defaults;
 * the constructor reads them back. Selection and drag state hold URLs from the same list and are
 * not stored. Thumbnails are made on a work queue and come back to the main thread, where they are
 * cached by URL.
 */
#include "files/FileShelf.h"

#include "base/GlibHandles.h"
#include "base/Text.h"
#include "base/UserDefaults.h"
#include "base/WorkQueue.h"
#include "platform/FileThumbnails.h"
#include "platform/GlobalInput.h"
#include "platform/Pasteboard.h"

#include <cairo.h>
#include <glib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace brim {

namespace {

constexpr const char* kFileScheme = "file://";

// Removes "." and ".." parts, so "/a/../b.txt" and "/b.txt" give the same URL. Links are not
// resolved, and a relative path gives none.
std::optional<std::string> urlOf(const std::string& path) {
  if (path.empty() || path.front() != '/') return std::nullopt;
  GCharPtr canonical(g_canonicalize_filename(path.c_str(), nullptr));
  GCharPtr url(g_filename_to_uri(canonical.get(), nullptr, nullptr));
  if (!url) return std::nullopt;
  return std::string(url.get());
}

// What a stored entry names: a path, or the URI a path that is not UTF-8 was stored as.
std::optional<std::string> storedPath(const std::string& entry) {
  if (entry.starts_with(kFileScheme)) return pathFromFileURL(entry);
  return entry;
}

std::optional<ui::Image> imageOf(const IconPixels& px) { return ui::Image::fromArgb(px.width, px.height, px.argb); }

WorkQueue& thumbnailQueue() { return WorkQueue::named("vey.files.thumbnails"); }

}  // namespace

std::optional<std::string> FileShelf::standardFileURL(const std::string& url) {
  auto path = pathFromFileURL(url);
  return path ? urlOf(*path) : std::nullopt;
}

FileShelf::FileShelf(UserDefaults& defaults, GlobalInput* input, FileThumbnails* thumbnails)
    : defaults_(defaults), input_(input), thumbnails_(thumbnails) {
  std::vector<std::string> loaded;
  for (const auto& entry : defaults_.stringArray(kKey).value_or(std::vector<std::string>{})) {
    auto path = storedPath(entry);
    // A file that is gone is left out of the list, but its stored entry stays until the next
    // save().
    if (!path || !g_file_test(path->c_str(), G_FILE_TEST_EXISTS)) continue;
    if (auto url = urlOf(*path)) loaded.push_back(*url);
  }
  items = std::move(loaded);
}

void FileShelf::add(const std::vector<std::string>& urls) {
  std::vector<std::string> files;
  for (const auto& u : urls) {
    auto url = standardFileURL(u);
    if (url && std::find(files.begin(), files.end(), *url) == files.end()) files.push_back(*url);
  }
  if (files.empty()) return;
  // Added files go first and an old entry among them moves up: adding b and c to a shelf of a, b
  // gives b, c, a.
  std::vector<std::string> next = files;
  for (const auto& old : *items)
    if (std::find(files.begin(), files.end(), old) == files.end()) next.push_back(old);
  // The cut falls at the end of the list, so the files longest on the shelf go first.
  if (next.size() > kCapacity) next.resize(kCapacity);
  items = std::move(next);
  if (files.size() == 1) {
    selected = files.front();
  } else {
    selected = std::nullopt;
  }
  save();
}

void FileShelf::remove(const std::string& url) {
  auto next = *items;
  std::erase(next, url);
  if (next.size() != items->size()) items = std::move(next);
  if (selected.get() == url) selected = std::nullopt;
  if (dragging.get() == url) dragging = std::nullopt;
  save();
}

void FileShelf::clear() {
  items = std::vector<std::string>{};
  selected = std::nullopt;
  save();
}

void FileShelf::toggleSelect(const std::string& url) {
  if (selected.get() == url) {
    selected = std::nullopt;
  } else {
    selected = url;
  }
}

void FileShelf::prune() {
  std::vector<std::string> kept;
  for (const auto& url : *items) {
    auto path = pathFromFileURL(url);
    if (path && g_file_test(path->c_str(), G_FILE_TEST_EXISTS)) kept.push_back(url);
  }
  // With nothing gone, neither the list nor the store is written.
  if (kept == *items) return;
  items = kept;
  if (selected->has_value() && std::find(kept.begin(), kept.end(), **selected) == kept.end()) selected = std::nullopt;
  save();
}

std::vector<std::string> FileShelf::shareSet() const {
  if (selected->has_value()) return {**selected};
  return *items;
}

void FileShelf::beginDrag(const std::string& url) {
  dragging = url;
  dragPoll_ = MainQueue::main().every(kDragPoll, weakly(weak_, [url](FileShelf& s) {
    // The end of a drag is found by polling the button. Without an input source the first tick
    // counts as the release.
    if (s.input_ && s.input_->leftButtonDown()) return;
    s.dragPoll_.cancel();  // the queues run a copy of the callback, so this is safe
    s.dragClear_ = MainQueue::main().after(kDragClear, weakly(s.weak_, [url](FileShelf& shelf) {
      // A drag of another file may have begun during the delay; its mark must stay.
      if (shelf.dragging.get() == url) shelf.dragging = std::nullopt;
    }));
  }));
}

// completion may run twice, first with the icon at once and later with the thumbnail, or only once
// from the cache. It may also not run at all, when there is no path or no image.
void FileShelf::thumbnail(const std::string& url, Size points, ThumbnailCompletion completion) {
  if (!completion) return;
  if (auto hit = thumbs_.find(url); hit != thumbs_.end()) {
    completion(hit->second);
    return;
  }
  auto path = pathFromFileURL(url);
  if (!path || !thumbnails_) return;
  const double scale = thumbnailScale > 0 && std::isfinite(thumbnailScale) ? thumbnailScale : 2;
  const double side = std::max(points.width, points.height) * scale;
  // 48 by 32 points at scale 2 ask for 96 pixels. A side of 0, or of 4096 and more, falls back to
  // 192.
  const int pixels = side > 0 && side < 4096 ? int(std::lround(side)) : 192;
  if (auto icon = thumbnails_->icon(*path, pixels))
    if (auto image = imageOf(*icon)) completion(*image);
  // The job holds this plain pointer, and the owner check covers only the shelf, so the maker has
  // to outlive queued jobs.
  FileThumbnails* maker = thumbnails_;
  thumbnailQueue().async([maker, path = *path, pixels, url, completion = std::move(completion),
                          owner = weak_.get()]() mutable {
    auto pixelsMade = maker->thumbnail(path, pixels);
    if (!pixelsMade) return;  // the icon stays; a later request asks again
    MainQueue::main().post([owner, url, completion = std::move(completion), px = std::move(*pixelsMade)]() {
      FileShelf* shelf = owner.get();
      if (!shelf) return;
      auto image = imageOf(px);
      if (!image) return;
      shelf->thumbs_[url] = *image;
      completion(*image);
    });
  });
}

void FileShelf::copyToPasteboard(const std::vector<std::string>& urls, Pasteboard& board) {
  if (urls.empty()) {
    board.clear();
    return;
  }
  // The same files in three forms: URIs each ended by CR LF, the word "copy" followed by one URI
  // per line, and plain paths. A URL without a path is missing from the last form only.
  std::string uriList, copied = "copy", paths;
  for (const auto& url : urls) {
    uriList += url + "\r\n";
    copied += "\n" + url;
    if (auto path = pathFromFileURL(url)) paths += (paths.empty() ? "" : "\n") + *path;
  }
  board.write({{"text/uri-list", uriList},
               {"x-special/gnome-copied-files", copied},
               {"UTF8_STRING", paths},
               {Pasteboard::kText, paths}});
}

void FileShelf::save() {
  std::vector<std::string> paths;
  for (const auto& url : *items) {
    auto path = pathFromFileURL(url);
    if (!path) continue;
    if (g_utf8_validate(path->data(), gssize(path->size()), nullptr)) {
      paths.push_back(*path);
    } else {
      paths.push_back(url);  // escaped: the store would mangle the bytes
    }
  }
  defaults_.set(kKey, paths);
}

}  // namespace brim
