#pragma once
// The file shelf and drop tab: its tab bar, then the share box, the shelf
// box and the code box side by side, or the received overlay once a file
// has come through the web drop. The tab's view state (DropPanel) lives
// while the tab shows. Main thread only.
#include "base/Geometry.h"
#include "files/DropBridge.h"
#include "files/FileShelf.h"
#include "files/view/DropPanel.h"
#include "ui/Color.h"
#include "ui/TextFields.h"
#include "ui/View.h"
#include "ui/ViewHost.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace brim {

class ShareService;

// What the tab does with the desktop.
struct FileActions {
  std::function<void(const std::string& url)> open;    // with the default application
  std::function<void(const std::string& url)> reveal;  // selected in the file manager
  std::function<void(const std::vector<std::string>& urls)> copy;  // to the clipboard
};

struct VeyDropInputs {
  Size size;
  FileShelf& shelf;
  DropBridge& bridge;
  ui::Color accent;
  // The tab bar, given whether a file drag hovers the shelf box.
  std::function<ui::View(bool dropHover)> tabBar;
  ShareService* share = nullptr;  // none: the share box is drawn disabled
  FileActions actions = {};
  ui::TextFields* fields = nullptr;  // where the code field comes from
};

class VeyDropView {
 public:
  explicit VeyDropView(VeyDropInputs in) : in_(std::move(in)) {}
  ui::View body() const;

  // The pieces, over a given panel state (tests build them directly).
  ui::View airdropBox() const;
  // `changed`: the panel's state changed (the drop hover).
  ui::View clipboardBox(const std::shared_ptr<DropPanel>& panel, const std::function<void()>& changed = {}) const;
  ui::View veydropBox(const std::shared_ptr<DropPanel>& panel, const std::function<void()>& changed) const;
  ui::View receivedView(const std::shared_ptr<DropPanel>& panel, const std::function<void()>& changed) const;
  // One shelf file: its picture, name and looks; click, double click,
  // remove, drag out and menu.
  ui::View tile(const std::string& url) const;
  // The tile's picture: the delivered image fitted whole, else a document symbol.
  static ui::View thumb(const std::optional<ui::Image>& img);
  // The share box's second line: none on an empty shelf.
  std::optional<std::string> airdropDetail() const;
  // The shelf box's count line.
  static std::string countText(std::size_t files);

  static constexpr const char* kCodeField = "drop.code";

 private:
  // Shares files, taking nothing off the shelf.
  void shareFiles(const std::vector<std::string>& urls) const;
  // Runs change inside the animation when the view is in a host.
  void animated(const ui::Animation& animation, const std::function<void()>& change) const;
  VeyDropInputs in_;
  std::shared_ptr<ui::BuildContext> ctx_;  // the tab's place in its host, once built
};

}  // namespace brim
