#pragma once
// The cast layer and the hidden bridge views. The bridges' web views stay in
// the window at all times, so their pages keep running: a speck of one point
// at opacity 0.001 (not 0, which would stop drawing them), except the cast
// page while the user watches a cast on the cast tab, which then covers the
// island with a theater and a close button above it.
//
// It keeps the native children it made for the web views (one per view) and
// the piece drawn above the video. Main thread only.
#include "files/DropBridge.h"
#include "island/state/IslandState.h"
#include "party/CastBridge.h"
#include "party/PartyBridge.h"
#include "ui/View.h"
#include "ui/ViewHost.h"

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace brim {

class CastLayer {
 public:
  // All must outlive the layer; partyIfCreated gives the party bridge once it exists.
  CastLayer(IslandState& island, CastBridge& castBridge, DropBridge& dropBridge,
            std::function<PartyBridge*()> partyIfCreated)
      : island_(island), castBridge_(castBridge), dropBridge_(dropBridge), partyIfCreated_(std::move(partyIfCreated)) {}

  // The hosting makes the host's native child for a web view, once per
  // view; without one they are placed nowhere.
  using WebViewHosting = std::function<std::shared_ptr<ui::NativeView>(WebView&)>;
  void setWebViewHosting(WebViewHosting hosting);
  // Pieces of the tree drawn above the native children (the cast buttons
  // over the video); without it they are drawn with the rest.
  using PaintedHosting = std::function<std::shared_ptr<ui::NativeView>(
      ui::ViewHost::Root root, std::function<std::vector<Subscription>(ui::ViewHost&)> observe)>;
  void setPaintedHosting(PaintedHosting hosting);

  // The cast page: the whole island (size) while it shows a watched cast.
  ui::View body(Size size);
  // The drop page and, once it exists, the party page.
  ui::View bridges();

  // This machine watches a cast (it does not broadcast one), and shows it.
  bool castWatching() const;
  bool castShowsVideo() const;

 private:
  ui::View hiddenWeb(WebView& webView, bool takesInput);
  ui::View castButton(const char* symbol, std::function<void()> action) const;
  ui::View castButtons() const;

  IslandState& island_;
  CastBridge& castBridge_;
  DropBridge& dropBridge_;
  std::function<PartyBridge*()> partyIfCreated_;
  WebViewHosting hosting_;
  std::vector<std::pair<WebView*, std::shared_ptr<ui::NativeView>>> natives_;
  PaintedHosting paintedHosting_;
  std::shared_ptr<ui::NativeView> castButtonsChild_;
};

}  // namespace brim
