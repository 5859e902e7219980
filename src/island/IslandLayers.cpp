// The cast layer and the hidden bridge views. The bridges' web views stay in
// the window at all times, so their pages keep running: a speck of one point
// at opacity 0.001 (not 0, which would stop drawing them), except the cast
// page while the user watches a cast on the cast tab.
#include "island/IslandView.h"

#include "island/IslandShape.h"
#include "ui/NativeView.h"

#include <algorithm>

namespace brim {

using namespace ui;

namespace {

constexpr double kSpeck = 1;
constexpr double kSpeckOpacity = 0.001;
constexpr double kCastButton = 30;
constexpr double kCastButtonSpacing = 8;
constexpr double kCastButtonsPadding = 14;

// A web view nobody hosts (an offscreen or test host given no hosting).
struct Unhosted final : NativeView {
  void place(const NativePlacement&) override {}
};

}  // namespace

void IslandView::setWebViewHosting(WebViewHosting hosting) {
  hosting_ = std::move(hosting);
  natives_.clear();
}

View IslandView::hiddenWeb(WebView& webView, bool takesInput) {
  auto it = std::find_if(natives_.begin(), natives_.end(), [&](const auto& n) { return n.first == &webView; });
  if (it == natives_.end()) {
    std::shared_ptr<NativeView> native = hosting_ ? hosting_(webView) : nullptr;
    if (!native) native = std::make_shared<Unhosted>();
    it = natives_.insert(natives_.end(), {&webView, std::move(native)});
  }
  return NativeChild(it->second, takesInput);
}

bool IslandView::castWatching() const { return castBridge_.code->empty() && castBridge_.watching(); }

bool IslandView::castShowsVideo() const {
  return *model_.expanded && *model_.view == AppView::cast && castWatching();
}

View IslandView::castButton(const char* symbol, std::function<void()> action) {
  return Button(std::move(action), [symbol](const ButtonState&) {
    return ZStack({Circle(Color::black(0.55)), Symbol(symbol, 12, Color::white())}).frame(kCastButton, kCastButton);
  });
}

void IslandView::setPaintedHosting(PaintedHosting hosting) {
  paintedHosting_ = std::move(hosting);
  castButtonsChild_.reset();
}

View IslandView::castButtons() {
  AppModel* model = &model_;
  CastBridge* bridge = &castBridge_;
  const char* theaterSymbol =
      *model_.theater ? "arrow.down.right.and.arrow.up.left" : "arrow.up.left.and.arrow.down.right";
  return HStack({castButton(theaterSymbol, [model] { model->theater = !*model->theater; }).tag("cast.theater"),
                 castButton("xmark",
                            [model, bridge] {
                              model->theater = false;
                              bridge->stop();
                              model->view = AppView::home;
                            })
                     .tag("cast.close")},
                kCastButtonSpacing)
      .padding(kCastButtonsPadding);
}

View IslandView::castLayer(BuildContext&) {
  const bool video = castShowsVideo();
  std::vector<View> stack{hiddenWeb(castBridge_.webView(), video).tag("cast.web")};
  if (video && paintedHosting_) {
    // A native video covers whatever the island draws: the buttons are drawn
    // above it, in a piece of their own (made after the video, so above it).
    if (!castButtonsChild_)
      castButtonsChild_ = paintedHosting_([this](BuildContext&) { return castButtons(); },
                                          [this](ViewHost& h) {
                                            std::vector<Subscription> s;
                                            s.push_back(model_.objectWillChange.connect([&h] { h.invalidate(); }));
                                            return s;
                                          });
    stack.push_back(NativeChild(castButtonsChild_)
                        .frame(2 * kCastButton + kCastButtonSpacing + 2 * kCastButtonsPadding,
                               kCastButton + 2 * kCastButtonsPadding)
                        .tag("cast.buttons"));
  } else if (video) {
    stack.push_back(castButtons());
  }
  const Size s = size();
  return ZStack(std::move(stack), Alignment::topTrailing())
      .frame(video ? s.width : kSpeck, video ? s.height : kSpeck)
      .clipShape(IslandShape{*model_.expanded ? 28.0 : 12.0}.shape())
      .opacity(video ? 1 : kSpeckOpacity)
      .tag("castLayer");
}

View IslandView::bridgesLayer(BuildContext&) {
  std::vector<View> pages{hiddenWeb(model_.dropBridge.webView(), false).frame(kSpeck, kSpeck).tag("drop.web")};
  if (PartyBridge* party = model_.partyBridgeIfCreated())
    pages.push_back(hiddenWeb(party->webView(), false).frame(kSpeck, kSpeck).tag("party.web"));
  return ZStack(std::move(pages))
      .frame(kSpeck, kSpeck)
      .opacity(kSpeckOpacity)
      .allowsHitTesting(false)
      .tag("bridgesLayer");
}

}  // namespace brim
