/*
 * Builds the root of the island from published state and chooses the one content layer that fits
 * it: expanded content, notice banner or collapsed view. observe() ties the host to the models, so
 * a change invalidates it and body() runs again on the current values; mood, radius and visibility
 * are worked out afresh at each call. When expanded, body() goes through content() to homeView(),
 * which picks the player or the idle home. Some steps also write back: appearing or a new name
 * draws a greeting, playback starting shows the player, and opening the party tab creates its
 * bridge.
 */
#include "island/IslandView.h"

#include "island/IslandShape.h"

#include <functional>

namespace brim {

using namespace ui;

namespace {

// A text's change as a number the view kit's change handlers can compare.
double changeKey(const std::string& s) { return double(std::hash<std::string>{}(s) % (1ull << 52)); }

}  // namespace

// Only references are kept, so the objects passed in must outlive the view.
IslandView::IslandView(AppModel& model, SystemData& data, CastBridge& castBridge, const Screens& screens,
                       AutoUpdater& updater, FriendBridge& friendBridge)
    : model_(model), data_(data), castBridge_(castBridge), screens_(screens), updater_(updater),
      friendBridge_(friendBridge) {}

namespace {
// Works only because observers run before the new value is stored: get() still gives the old one
// to compare with. The value and the host are captured by reference and must outlive the
// subscription.
template <class T>
Subscription invalidateOnChange(Published<T>& value, ViewHost& host) {
  return value.observe([&value, &host](const T& next) {
    if (!(value.get() == next)) host.invalidate();
  });
}
}  // namespace

std::vector<Subscription> IslandView::observe(ViewHost& host) {
  std::vector<Subscription> subs;
  // These objects invalidate on any announced change. The system data and the system observer are
  // not among them, so a field of theirs that the island starts to draw needs its own line below.
  for (ObservableObject* o :
       std::initializer_list<ObservableObject*>{&model_, &castBridge_, &updater_, &friendBridge_, state_.get()})
    subs.push_back(o->objectWillChange.connect([&host] { host.invalidate(); }));
  subs.push_back(invalidateOnChange(data_.music, host));
  subs.push_back(invalidateOnChange(data_.battery, host));
  subs.push_back(invalidateOnChange(data_.artwork, host));
  subs.push_back(invalidateOnChange(data_.accent, host));
  subs.push_back(invalidateOnChange(data_.lyrics, host));
  subs.push_back(invalidateOnChange(data_.positionSampledAt, host));
  subs.push_back(invalidateOnChange(data_.events, host));
  subs.push_back(invalidateOnChange(data_.services, host));
  SystemObserver& obs = model_.sysObs;
  subs.push_back(invalidateOnChange(obs.volume, host));
  subs.push_back(invalidateOnChange(obs.brightness, host));
  subs.push_back(invalidateOnChange(obs.showVolumeHUD, host));
  subs.push_back(invalidateOnChange(obs.showBrightnessHUD, host));
  return subs;
}

bool IslandView::playing() const { return data_.music->has_value() && (*data_.music)->playing; }

bool IslandView::lowBat() const {
  const auto& b = *data_.battery;
  // Fifteen is included: 15 % unplugged is low, 16 % is not. A machine without a battery reading
  // is never low.
  return b && b->percent <= 15 && !b->charging;
}

// The first match wins, so the order is the priority: at 10 % unplugged with music playing the
// mascot worries instead of dancing, and collapsed it sleeps whatever else holds.
Mood IslandView::mood() const {
  if (!*model_.expanded) return Mood::sleeping;
  if (*model_.dropHover) return Mood::happy;
  if (lowBat()) return Mood::worried;
  if (playing()) return Mood::dancing;
  return Mood::idle;
}

// castLayer() has its own copy of 28 and 12 for its clip, so a change here has to be made there
// too.
double IslandView::radius() const {
  if (*model_.expanded) return 28;
  if (bannerShown()) return 22;
  return 12;
}

bool IslandView::bannerShown() const { return *model_.view == AppView::notification && *model_.showNotifBanner; }

bool IslandView::live() const {
  // The banner flag counts here without the view check of bannerShown(), and bannerLeaving keeps
  // the island visible while the banner goes. When nothing holds, body() only sets the opacity to
  // zero; the layers stay in the tree.
  return *model_.expanded || hudActive() || playing() || model_.parlorinBadge() != 0 || *model_.showNotifBanner ||
         *model_.bannerLeaving || *model_.dropHover;
}

ui::Color IslandView::accent() const {
  const auto& a = *data_.accent;
  return Color::rgb(a.red, a.green, a.blue, a.alpha);
}

View IslandView::body(BuildContext& ctx) {
  const Size s = size();
  const double r = radius();
  const Shape outline = IslandShape{r}.shape();

  // Exactly one content layer, each with its own identity so that a switch
  // removes one (fading) while the other comes in.
  View layer;
  // Expanded is tested first, so a banner flag still set cannot replace the open content.
  if (*model_.expanded) {
    layer = content(ctx).id("content").transition(Transition::opacity());
  } else if (bannerShown()) {
    layer = notifBanner(ctx).id("banner").transition(bannerContent());
  } else {
    layer = collapsedView(ctx).id("collapsed").transition(Transition::opacity());
  }

  // Back to front: the cast layer lies over the content so that a watched video covers it, and the
  // drop outline comes last to stay on top.
  std::vector<View> layers{Fill(outline, Color::black()), layer, castLayer(ctx), bridgesLayer(ctx)};
  if (*model_.dropHover) layers.push_back(Stroke(outline, accent(), StrokeStyle{2}));

  View island = ZStack(std::move(layers), Alignment::top())
                    .opacity(live() ? 1 : 0)
                    .frame(s.width, s.height)
                    .clipShape(outline)
                    .tag("island");

  // The last spring below depends on the direction: this flag selects a bouncier one for arriving
  // and a more damped one for leaving.
  bool banner = *model_.showNotifBanner;
  View root = VStack({island, Spacer(0)}, 0)
                  .frame(FlexFrame{std::nullopt, kUnbounded, std::nullopt, kUnbounded, Alignment::top()})
                  // One spring per watched value, innermost first.
                  .animation(Animation::springy(0.34, 0.84), *model_.expanded)
                  .animation(Animation::springy(0.32, 0.86), double(int(*model_.view)))
                  .animation(Animation::springy(0.40, 0.84), *model_.viewHeight)
                  .animation(Animation::springy(0.42, 0.78), *model_.sysObs.showVolumeHUD)
                  .animation(Animation::springy(0.42, 0.78), *model_.sysObs.showBrightnessHUD)
                  .animation(Animation::springy(0.46, 0.82), playing())
                  .animation(Animation::springy(0.40, 0.86), *model_.showPlayer)
                  .animation(Animation::springy(0.46, 0.82), model_.parlorinBadge() > 0)
                  .animation(banner ? Animation::springy(0.42, 0.78) : Animation::springy(0.34, 0.92), banner);

  AppModel* model = &model_;
  // The handlers run after body() has returned, when the caller's context may be gone, so each
  // keeps its own copy. They also hold this, so the view must outlive the tree.
  BuildContext c = ctx;
  return root.onAppear([this, c]() mutable { generateGreeting(c); })
      .onChange(changeKey(*friendBridge_.myName), [this, c](double, double) mutable { generateGreeting(c); })
      .onChange(playing() ? 1 : 0, [model](double, double now) {
        // Only the start of playback acts; a pause leaves the player as it is.
        if (now > 0) model->showPlayer = true;
      });
}

View IslandView::content(BuildContext& ctx) {
  const Size s = size();
  switch (*model_.view) {
    case AppView::home:
    case AppView::notification:
      return homeView(ctx);
    case AppView::choice:
      return EmptyView().frame(380, s.height);
    case AppView::party:
      // body() builds the content before bridgesLayer(), so the new bridge's page joins the tree
      // in the same pass.
      model_.partyBridge();  // showing the tab creates its bridge
      return EmptyView().frame(480, s.height);
    case AppView::drop:
    case AppView::cast:
    case AppView::dashboard:
    case AppView::onboarding:
    case AppView::nuvelo:
      // Their tab views come with their own subsystems.
      return EmptyView().frame(480, s.height);
  }
  return EmptyView();
}

View IslandView::homeView(BuildContext& ctx) {
  const Size s = size();
  // The tab bar and the wave on appear are common to both choices.
  View below = model_.homePlayer() ? musicPlayer(ctx) : idleHome(ctx);
  BuildContext c = ctx;
  return VStack({tabBar(ctx), below}, 0).frame(s.width, s.height).onAppear([this, c]() mutable { triggerWave(c); });
}

}  // namespace brim
