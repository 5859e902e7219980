#include "island/views/CastLayer.h"

#include "island/kit/IslandShape.h"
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

// The island's rectangle without the squares of its two round bottom
// corners.
ui::Shape withoutBottomCorners(double radius) {
  return ui::Shape([radius](Rect r) {
    const double b = std::min({radius, r.width / 2, r.height});
    Path p;
    p.moveTo({r.minX(), r.minY()});
    p.lineTo({r.maxX(), r.minY()});
    p.lineTo({r.maxX(), r.maxY() - b});
    p.lineTo({r.maxX() - b, r.maxY() - b});
    p.lineTo({r.maxX() - b, r.maxY()});
    p.lineTo({r.minX() + b, r.maxY()});
    p.lineTo({r.minX() + b, r.maxY() - b});
    p.lineTo({r.minX(), r.maxY() - b});
    return p.close();
  });
}

// A web view nobody hosts (an offscreen or test host given no hosting).
struct Unhosted final : NativeView {
  void place(const NativePlacement&) override {}
};

}  // namespace

void CastLayer::setWebViewHosting(WebViewHosting hosting) {
  hosting_ = std::move(hosting);
  natives_.clear();
}

View CastLayer::hiddenWeb(WebView& webView, bool takesInput) {
  auto it = std::find_if(natives_.begin(), natives_.end(), [&](const auto& n) { return n.first == &webView; });
  if (it == natives_.end()) {
    std::shared_ptr<NativeView> native = hosting_ ? hosting_(webView) : nullptr;
    if (!native) native = std::make_shared<Unhosted>();
    it = natives_.insert(natives_.end(), {&webView, std::move(native)});
  }
  return NativeChild(it->second, takesInput);
}

bool CastLayer::castWatching() const { return castBridge_.castWatching(); }

bool CastLayer::castShowsVideo() const {
  return *island_.expanded && *island_.view == AppView::cast && castWatching();
}

View CastLayer::castButton(const char* symbol, std::function<void()> action) const {
  return Button(std::move(action), [symbol](const ButtonState&) {
    return ZStack({Circle(Color::black(0.55)), Symbol(symbol, 12, Color::white())}).frame(kCastButton, kCastButton);
  });
}

void CastLayer::setPaintedHosting(PaintedHosting hosting) {
  paintedHosting_ = std::move(hosting);
  castButtonsChild_.reset();
}

View CastLayer::castButtons() const {
  IslandState* model = &island_;
  CastBridge* bridge = &castBridge_;
  const char* theaterSymbol =
      *island_.theater ? "arrow.down.right.and.arrow.up.left" : "arrow.up.left.and.arrow.down.right";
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

View CastLayer::body(Size size) {
  const bool video = castShowsVideo();
  const double radius = *island_.expanded ? 28.0 : 12.0;
  std::vector<View> stack;
  // Under the video, black: a video drawn by another program leaves the
  // buttons' pixels to the island, which must not show the tab under it
  // there. It keeps off the round corners, where the video leaves the
  // pixels its edge passes through to the island's own antialiased
  // outline: a second black drawn there would thicken that edge.
  if (video) stack.push_back(Fill(withoutBottomCorners(radius), Color::black()).tag("cast.under"));
  stack.push_back(hiddenWeb(castBridge_.webView(), video).tag("cast.web"));
  if (video && paintedHosting_) {
    // A native video covers whatever the island draws: the buttons are drawn
    // above it, in a piece of their own (made after the video, so above it).
    if (!castButtonsChild_)
      castButtonsChild_ = paintedHosting_([this](BuildContext&) { return castButtons(); },
                                          [this](ViewHost& h) {
                                            std::vector<Subscription> s;
                                            s.push_back(island_.objectWillChange.connect([&h] { h.invalidate(); }));
                                            return s;
                                          });
    stack.push_back(NativeChild(castButtonsChild_)
                        .frame(2 * kCastButton + kCastButtonSpacing + 2 * kCastButtonsPadding,
                               kCastButton + 2 * kCastButtonsPadding)
                        .tag("cast.buttons"));
  } else if (video) {
    stack.push_back(castButtons());
  }
  return ZStack(std::move(stack), Alignment::topTrailing())
      .frame(video ? size.width : kSpeck, video ? size.height : kSpeck)
      .clipShape(IslandShape{radius}.shape())
      .opacity(video ? 1 : kSpeckOpacity)
      .tag("castLayer");
}

View CastLayer::bridges() {
  std::vector<View> pages{hiddenWeb(dropBridge_.webView(), false).frame(kSpeck, kSpeck).tag("drop.web")};
  if (PartyBridge* party = partyIfCreated_ ? partyIfCreated_() : nullptr)
    pages.push_back(hiddenWeb(party->webView(), false).frame(kSpeck, kSpeck).tag("party.web"));
  return ZStack(std::move(pages))
      .frame(kSpeck, kSpeck)
      .opacity(kSpeckOpacity)
      .allowsHitTesting(false)
      .tag("bridgesLayer");
}

}  // namespace brim
