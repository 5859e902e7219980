/*
 * Assembles the island from its state: body() picks one of three layers, expanded content, banner
 * or collapsed strip, and clips it with the cast layers to a shared outline. observe() ties the
 * models to the host, so a change there leads to a rebuild that reads the current values again.
 * content() chooses the view of the open tab and hands it callbacks that write back to the island
 * state or the bridges. The tab views are short-lived values, so what has to last between
 * rebuilds, such as the home and friends state, text fields and covers, is held by this view.
 */
#include "island/views/IslandView.h"

#include "dashboard/view/DashboardView.h"
#include "dashboard/view/OnboardingView.h"
#include "files/view/ChoiceView.h"
#include "files/view/VeyDropView.h"
#include "island/kit/IslandShape.h"
#include "island/kit/TabBarView.h"
#include "island/views/CollapsedView.h"
#include "island/views/FriendsPanel.h"
#include "island/views/IdleHome.h"
#include "island/views/MusicPlayer.h"
#include "island/views/NoticeList.h"
#include "island/views/NotifBanner.h"
#include "party/view/VeyCastView.h"
#include "party/view/VeyPartyView.h"
#include "pet/panel/NuveloTabButton.h"
#include "pet/panel/NuveloView.h"
#include "platform/ShareService.h"

#include <cmath>
#include <functional>

namespace brim {

using namespace ui;

namespace {

// The island centred in the host, its edges moved to the nearest whole
// points.
Size onWholePoints(Size island, Size host) {
  // Rounding the margin rather than the width puts both edges on whole points, provided the host's
  // width is whole. Host 500 and island 333.5 give a margin of 83.25, rounded to 83, so the width
  // becomes 334 and the edges lie at 83 and 417.
  const double margin = std::round((host.width - island.width) / 2);
  return {host.width - 2 * margin, std::round(island.height)};
}

template <class T>
Subscription invalidateOnChange(Published<T>& value, ViewHost& host) {
  // Relies on observers running before the new value is stored: get() must still give the old one,
  // or the comparison would never see a change. Both value and host are captured by reference and
  // must outlive the subscription.
  return value.observe([&value, &host](const T& next) {
    if (!(value.get() == next)) host.invalidate();
  });
}

}  // namespace

// cast_ is built from in_ because inputs has been moved from by then, so in_ has to be declared
// before cast_.
IslandView::IslandView(IslandInputs inputs)
    : in_(std::move(inputs)), cast_(in_.island, in_.castBridge, in_.dropBridge, in_.partyBridgeIfCreated) {}

// The caller has to keep the returned subscriptions for as long as it wants redraws, and drop them
// before the host goes, since the handlers hold it by reference. The objects listed first redraw
// on any change they announce; the system values further down are compared, so an equal update
// costs no redraw.
std::vector<Subscription> IslandView::observe(ViewHost& host) {
  std::vector<Subscription> subs;
  for (ObservableObject* o : std::initializer_list<ObservableObject*>{&in_.island, &in_.notices, &in_.castBridge, &in_.updater,
                                                                      &in_.friendBridge, home_.get(), &fields_,
                                                                      friends_.get(), &in_.dropBridge})
    subs.push_back(o->objectWillChange.connect([&host] { host.invalidate(); }));
  // The party bridge is made when its tab first shows; its changes come through here.
  subs.push_back(partyChanged_.connect([&host] { host.invalidate(); }));
  // The shelf, the share service and the pet are optional inputs, so each is subscribed to only
  // when present.
  if (in_.shelf) subs.push_back(in_.shelf->objectWillChange.connect([&host] { host.invalidate(); }));
  // The share box and tile are enabled while a share service is there.
  if (in_.share) subs.push_back(in_.share->observe([&host] { host.invalidate(); }));
  SystemData& data = in_.data;
  subs.push_back(invalidateOnChange(data.music, host));
  subs.push_back(invalidateOnChange(data.battery, host));
  subs.push_back(invalidateOnChange(data.artwork, host));
  subs.push_back(invalidateOnChange(data.accent, host));
  subs.push_back(invalidateOnChange(data.lyrics, host));
  subs.push_back(invalidateOnChange(data.events, host));
  subs.push_back(invalidateOnChange(data.services, host));
  SystemObserver& obs = in_.sysObs;
  subs.push_back(invalidateOnChange(obs.volume, host));
  subs.push_back(invalidateOnChange(obs.brightness, host));
  subs.push_back(invalidateOnChange(obs.showVolumeHUD, host));
  subs.push_back(invalidateOnChange(obs.showBrightnessHUD, host));
  if (NuveloFoyer* pet = in_.pet) {
    IslandState& island = in_.island;
    // The open pet tab follows every change of the model; elsewhere only
    // the tab's dot does, so a poll that changes nothing else draws nothing.
    subs.push_back(pet->objectWillChange.connect([&host, &island] {
      if (*island.expanded && *island.view == AppView::nuvelo) host.invalidate();
    }));
    // Works out the dot for the incoming state and for the one still stored, and redraws only if
    // they differ.
    subs.push_back(pet->etat.observe([pet, &host](const std::optional<NuveloEtat>& next) {
      auto attention = [](const std::optional<NuveloEtat>& e) {
        std::int64_t nonLus = 0;
        if (e && e->mots)
          for (const auto& m : *e->mots) nonLus += m.lu != true;
        // Capping at 1 keeps just "some or none": going from one unread entry to three gives the
        // same input and no redraw. It also keeps the 64-bit count within int.
        return NuveloTabButton::attention(int(std::min<std::int64_t>(nonLus, 1)), e ? e->malade : std::nullopt);
      };
      if (attention(next) != attention(pet->etat.get())) host.invalidate();
    }));
  }
  return subs;
}

// True at 15 percent and below while not charging, false at 16. With no battery reading it is
// false, so a machine without one never looks worried.
bool IslandView::lowBat() const {
  const auto& b = *in_.data.battery;
  return b && b->percent <= 15 && !b->charging;
}

// The order of the tests is the priority. A collapsed island sleeps whatever else happens, and a
// dragged file outranks a low battery, which in turn outranks music.
Mood IslandView::mood() const {
  if (!*in_.island.expanded) return Mood::sleeping;
  if (*in_.island.dropHover) return Mood::happy;
  if (lowBat()) return Mood::worried;
  if (in_.island.playing()) return Mood::dancing;
  return Mood::idle;
}

// Follows the same order as the layer choice in body(), expanded before banner before collapsed,
// so that the corners match the layer shown.
double IslandView::radius() const {
  if (*in_.island.expanded) return 28;
  if (bannerShown()) return 22;
  return 12;
}

ui::Color IslandView::accent() const {
  const auto& a = *in_.data.accent;
  return Color::rgb(a.red, a.green, a.blue, a.alpha);
}

// Empty while no level display is active. If the volume and brightness flags are both set, volume
// wins; both values are passed along in either case.
std::optional<VolumeOverlay> IslandView::overlay() const {
  const SystemObserver& obs = in_.sysObs;
  if (!in_.island.hudActive()) return std::nullopt;
  return VolumeOverlay(*obs.showVolumeHUD ? VolumeOverlay::Level::volume : VolumeOverlay::Level::brightness, *obs.volume,
                       *obs.brightness);
}

// The size s, rounded if a video shows, sets the outer frame and the cast layer. The content,
// banner and collapsed layers read island.shape() themselves, so the rounding doesn't reach their
// layout.
View IslandView::body(BuildContext& ctx) {
  IslandState& island = in_.island;
  Size s = island.shape();
  // Another program's video is never antialiased, and the window is cut in
  // whole points: while it shows, the island's straight edges lie on whole
  // points, so that each point along them is wholly the video's.
  if (castShowsVideo()) s = onWholePoints(s, ctx.host().size());
  const Shape outline = IslandShape{radius()}.shape();

  // Exactly one content layer, each with its own identity so that a switch
  // removes one (fading) while the other comes in.
  View layer;
  // Expanded is tested first: a banner that is due while the island is open doesn't replace the
  // open tab.
  if (*island.expanded) {
    layer = content().id("content").transition(Transition::opacity());
  } else if (bannerShown()) {
    layer = banner().id("banner").transition(NotifBanner::bannerContent());
  } else {
    layer = collapsed().id("collapsed").transition(Transition::opacity());
  }

  // Listed back to front: the black fill, the chosen layer, then the cast layers. The cast layers
  // are added whichever content shows, so they stay in the tree when the island collapses or
  // changes tab.
  std::vector<View> layers{Fill(outline, Color::black()), layer, cast_.body(s), cast_.bridges()};
  // The drop outline is drawn over the content, but a drop still goes to
  // what lies under it (the drop tab's shelf box).
  if (*island.dropHover) layers.push_back(Stroke(outline, accent(), StrokeStyle{2}).allowsHitTesting(false).tag("island.dropOutline"));

  // When not live, the island turns transparent but keeps its place in the tree and its size, so
  // layer identities survive until it shows again.
  View shown = ZStack(std::move(layers), Alignment::top())
                   .opacity(live() ? 1 : 0)
                   .frame(s.width, s.height)
                   .clipShape(outline)
                   .tag("island");

  // Read once so that the spring and its watched value agree. The flag's new value selects the
  // spring: a looser one (damping 0.78) as the banner arrives, a firmer one (0.92) as it leaves.
  const bool bannerFlag = *island.showNotifBanner;
  View root = VStack({shown, Spacer(0)}, 0)
                  .frame(FlexFrame{std::nullopt, kUnbounded, std::nullopt, kUnbounded, Alignment::top()})
                  // One spring per watched value, innermost first.
                  .animation(Animation::springy(0.34, 0.84), *island.expanded)
                  .animation(Animation::springy(0.32, 0.86), double(int(*island.view)))
                  .animation(Animation::springy(0.40, 0.84), *island.viewHeight)
                  .animation(Animation::springy(0.42, 0.78), *in_.sysObs.showVolumeHUD)
                  .animation(Animation::springy(0.42, 0.78), *in_.sysObs.showBrightnessHUD)
                  .animation(Animation::springy(0.46, 0.82), island.playing())
                  .animation(Animation::springy(0.40, 0.86), *island.showPlayer)
                  .animation(Animation::springy(0.46, 0.82), island.parlorinBadge() > 0)
                  .animation(bannerFlag ? Animation::springy(0.42, 0.78) : Animation::springy(0.34, 0.92), bannerFlag);

  IslandState* state = &island;
  // The host lives inside this view's lifetime: its handlers may use it.
  return root.onAppear([this] { home_->generateGreeting(*in_.friendBridge.myName); })
      .onChange(ChangeKey(*in_.friendBridge.myName), [this] { home_->generateGreeting(*in_.friendBridge.myName); })
      .onChange(island.playing() ? 1 : 0, [state](double, double now) {
        // Only the start of playback opens the player. When playback stops, showPlayer is left as
        // it is.
        if (now > 0) state->showPlayer = true;
      });
}

// Builds the open tab's view anew on each rebuild. Callbacks capture pointers to the long-lived
// models or copies of functions, because the tab view itself is a temporary that is gone once its
// body() has returned.
View IslandView::content() {
  const Size s = in_.island.shape();
  switch (*in_.island.view) {
    case AppView::home:
    case AppView::notification: return homeView();
    case AppView::choice: {
      IslandState* island = &in_.island;
      auto setDropped = in_.setDroppedURL;
      return ChoiceView({.size = {380, s.height},
                         .accent = accent(),
                         .droppedURL = in_.droppedURL,
                         .clearDroppedURL = [setDropped] { if (setDropped) setDropped(std::nullopt); },
                         .showHome = [island] { island->view = AppView::home; },
                         .showDrop = [island] { island->view = AppView::drop; },
                         .share = in_.share})
          .body();
    }
    // The one tab whose bridge is created on demand, so observe() can't subscribe to it directly.
    // It listens to partyChanged_ instead, which is relayed to from here.
    case AppView::party: {
      PartyBridge& party = in_.partyBridge();  // showing the tab creates its bridge
      // The subscription is ours, so `this` outlives it.
      if (!partyForwarded_) {
        // Connected once: this code runs again on each rebuild of the tab, and the flag keeps the
        // first subscription in place.
        partyForward_ = party.objectWillChange.connect([this] { partyChanged_.emit(); });
        partyForwarded_ = true;
      }
      NuveloTabButton pet = petButton();
      IslandState* island = &in_.island;
      // The party's artwork has a source of its own and goes through partyCover_, leaving cover_
      // to the system artwork used by the player, the dashboard and the collapsed strip.
      return VeyPartyView({in_.island, accent(), [island] { island->view = AppView::home; }, party, in_.data, fields_,
                           partyCover_.image(VeyPartyView::artworkSource(party, in_.data)),
                           pet.present() ? std::optional<View>(pet.body()) : std::nullopt, {480, s.height}})
          .body();
    }
    case AppView::drop: {
      // Without a shelf the tab is blank but still 480 wide and of full height, so the layout
      // around it doesn't jump. The onboarding and pet tabs do the same when their input is
      // missing.
      if (!in_.shelf) return EmptyView().frame(480, s.height);
      return VeyDropView({.size = {480, s.height},
                          .shelf = *in_.shelf,
                          .bridge = in_.dropBridge,
                          .accent = accent(),
                          .tabBar = [this](bool dropHover) { return tabBar(dropHover); },
                          .share = in_.share,
                          .actions = in_.fileActions,
                          .fields = &fields_})
          .body();
    }
    case AppView::cast: {
      NuveloTabButton pet = petButton();
      IslandState* island = &in_.island;
      return VeyCastView({in_.island, accent(), [island] { island->view = AppView::home; }, in_.castBridge, in_.data,
                          fields_, pet.present() ? std::optional<View>(pet.body()) : std::nullopt, {480, s.height}})
          .body();
    }
    case AppView::dashboard: {
      NuveloTabButton pet = petButton();
      IslandState* island = &in_.island;
      return DashboardView({in_.island, in_.data, in_.clipboard, accent(), [island] { island->view = AppView::home; },
                            {480, s.height}, cover_.image(*in_.data.artwork),
                            pet.present() ? std::optional<View>(pet.body()) : std::nullopt, in_.camera, mirror_})
          .body();
    }
    case AppView::onboarding:
      if (!in_.permissions) return EmptyView().frame(480, s.height);
      return OnboardingView(in_.island, *in_.permissions, accent(), {480, s.height}).body();
    case AppView::nuvelo: {
      if (!in_.pet) return EmptyView().frame(480, s.height);
      NuveloTabButton button = petButton();
      return NuveloView({in_.island, *in_.pet, accent(), *in_.data.battery,
                         button.present() ? std::optional<View>(button.body()) : std::nullopt, {480, s.height}})
          .body();
    }
  }
  // A view value that no case handles draws nothing.
  return EmptyView();
}

// The unread count is capped at 1 exactly as in observe(). The two have to stay in step: if this
// one used more detail, the dot could be out of date until something else caused a redraw.
NuveloTabButton IslandView::petButton() const {
  PetAttention attention = PetAttention::none;
  if (const NuveloFoyer* pet = in_.pet) {
    const auto& e = *pet->etat;
    attention = NuveloTabButton::attention(int(std::min<std::int64_t>(pet->motsNonLus(), 1)), e ? e->malade : std::nullopt);
  }
  return NuveloTabButton(in_.island, in_.friendBridge, attention);
}

// The hint shows if either source reports a drag: the caller's own flag, which the drop tab passes
// in, or the island's.
View IslandView::tabBar(bool dropHover) {
  NuveloTabButton pet = petButton();
  return TabBarView(in_.island, accent(), dropHover || *in_.island.dropHover ? DropHint::shown : DropHint::hidden, *in_.data.battery,
                    lowBat() ? LowBattery::yes : LowBattery::no,
                    pet.present() ? std::optional<View>(pet.body()) : std::nullopt)
      .body();
}

// Stacks the tab bar over either the player or the idle home. The two have different ids, so a
// switch between them is a removal and an insertion, and both transitions run.
View IslandView::homeView() {
  IslandState& island = in_.island;
  const Size s = island.shape();
  View below;
  // A file dragged over the home tab shows the drop prompt, even over the player.
  if (island.homePlayer() && !*island.dropHover) {
    SystemData* data = &in_.data;
    below = MusicPlayer({*in_.data.music, *in_.data.lyrics, *in_.data.positionSampledAt, accent(),
                         cover_.image(*in_.data.artwork),
                         [data](const std::string& command) { data->controlMusic(command); }})
                .body()
                .id("player")
                .transition(Transition::move(Edge::bottom).combined(Transition::opacity()));
  } else {
    NoticeQueue* notices = &in_.notices;
    // IdleHome keeps a reference to this local list, so its body() has to be called before the
    // function returns, as it is below.
    NoticeList list(*notices->notifications, MainQueue::main().wallNow(), accent(),
                    NoticeActions{[notices] { notices->clearNotifications(); },
                                  [notices](const VeyNotif& n) { notices->dismiss(n); },
                                  [notices](const VeyNotif& n) { notices->open(n); }},
                    in_.icons, in_.screens);
    AutoUpdater* updater = &in_.updater;
    below = IdleHome({mood(), accent(), *home_->waving, *home_->greeting, *home_->loveText, *island.dropHover,
                      *updater->updateAvailable, *updater->isUpdating, [this] { mascotTapped(); },
                      [updater] { updater->installUpdate(); }, friendsPanel(true)},
                     list, in_.screens)
                .body()
                .id("idleHome")
                .transition(Transition::opacity());
  }
  // The player and the idle home cross-fade in one place: one above the
  // other in the column, the one leaving would keep its room and squeeze
  // the one coming.
  View rest = ZStack({below}, Alignment::top()).frame(FlexFrame{std::nullopt, kUnbounded, std::nullopt, kUnbounded, Alignment::top()});
  // The mascot waves when the home tab comes into view, not on later rebuilds while it stays
  // there.
  return VStack({tabBar(), rest}, 0).frame(s.width, s.height).onAppear([this] { home_->wave(); });
}

// The panel is a temporary, while friends_ and fields_ are shared with it, so half-typed text
// survives a rebuild. The party bridge goes in as the function that makes it, so drawing the panel
// doesn't itself create one here.
View IslandView::friendsPanel(bool compact) {
  return FriendsPanel({in_.friendBridge, friends_, fields_, accent(), in_.island, in_.castBridge, in_.partyBridge}).body(compact);
}

// Shows the front notice. The list may be empty, for instance when the layer is up for a volume or
// brightness level, and then no notice is passed.
View IslandView::banner() {
  const auto& list = *in_.notices.notifications;
  NoticeQueue* notices = &in_.notices;
  return NotifBanner({list.empty() ? std::nullopt : std::optional<VeyNotif>(list.front()), *in_.island.notchH,
                      in_.island.shape().height, overlay(), accent(), [notices](const VeyNotif& n) { notices->open(n); }},
                     in_.icons, in_.screens)
      .body();
}

// The cover is fetched only while music plays; otherwise the strip gets none, even if the last
// artwork is still stored.
View IslandView::collapsed() {
  const IslandState& island = in_.island;
  const bool playing = island.playing();
  return CollapsedView({*island.notchW, *island.notchH, overlay(), playing, island.parlorinBadge(), *island.dropHover, accent(),
                        playing ? cover_.image(*in_.data.artwork) : std::nullopt},
                       in_.icons, in_.screens)
      .body();
}

}  // namespace brim
