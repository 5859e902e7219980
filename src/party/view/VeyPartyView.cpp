/*
 * Builds the party tab: the tab bar above either the lobby, with its create and join boxes, or the
 * room with its track card and footer. What the card shows comes through card(), which gives a
 * guest's received track and this machine's own music the same shape for the titles, the transport
 * and the bar. Clicks go the other way, to the bridge or, outside guest mode, to the local player
 * through SystemData. The typed code lives in the shared TextFields, so rebuilding the view does
 * not lose it.
 */
#include "party/view/VeyPartyView.h"

#include "island/kit/TabBarView.h"
#include "party/view/PartyEntry.h"
#include "platform/WebView.h"
#include "ui/Painter.h"
#include "ui/Path.h"
#include "ui/Spinner.h"

#include <algorithm>
#include <cmath>

namespace brim {

using namespace ui;

namespace {

constexpr Color kGreen = Color::rgb(0.196, 0.843, 0.294);  // the system green, dark appearance
// The thumbnail's shadow (black 30 %, radius 4, 2 down), the shadow of its
// rounded square: made once per size and kept, so the progress bar redrawn
// beside it every half second costs no blur.
View thumbShadow() {
  // Room for the blur on each side: 3 * 4 + 2 = 14 points. The canvas and the cached box both grow
  // by it, so the soft edge is not cut at the thumbnail's 44 points.
  constexpr double kRadius = 4, kDown = 2, kReach = 3 * kRadius + kDown;
  return Canvas("party.thumb.shadow", kReach, [](Painter& p, Size s, WallTime) {
    const Rect box{-kReach, -kReach, s.width + 2 * kReach, s.height + 2 * kReach};
    // The size is part of the key because the cached picture is drawn for that size alone; without
    // it another size would be given the wrong shadow.
    const std::string key = "party.thumb.shadow:" + std::to_string(s.width) + "x" + std::to_string(s.height);
    p.cached(key, box, [s](Painter& q) {
      auto blur = q.blur(kRadius);
      // The corner radius of 8 is the one nowPlaying() gives the artwork, so the shadow follows
      // its outline.
      q.fill(Path::roundedRect({0, kDown, s.width, s.height}, 8), Color::black(0.3));
    });
  });
}

}  // namespace

View VeyPartyView::label(std::string text, double size, int weight, Color color) {
  return Text(std::move(text), TextStyle{Font::system(size, weight), color});
}

// Shared with the cast tab: a box widens without bound, so two in a row share the width, and its
// height stops at 150 points.
View boxFrame(View v) { return v.frame(FlexFrame{std::nullopt, kUnbounded, std::nullopt, 150}); }

// Drawn inside the outline, so the 1.5 point line stays whole where the cast tab clips its boxes.
View dashedBox() {
  return Stroke(Shape::roundedRect(16), Color::white(0.2),
                StrokeStyle{1.5, LineCap::butt, StrokePlacement::inside, {6, 6}});
}

// MARK: values

double VeyPartyView::livePos(const SystemData& data, WallTime now) {
  const auto& m = *data.music;
  if (!m) return 0;
  double p = m->position;
  if (m->playing) p += Seconds(now - *data.positionSampledAt).count();
  if (m->duration > 0) p = std::min(p, m->duration);
  return p;
}

// A guest sees the host's track even while this machine plays something else. The two empty cards
// are paused with duration 0, which gives an empty bar and no further wake from nextBarChange().
VeyPartyView::Card VeyPartyView::card(WallTime now) const {
  Card c;
  if (guest()) {
    const auto& r = *in_.bridge.remoteMusic;
    if (!r) return {"En attente de l'hôte…", "VeyParty", false, 0, 0};
    return {r->title, r->artist, r->playing, r->duration, r->livePosition(now)};
  }
  const auto& m = *in_.data.music;
  if (!m) return {"Aucune lecture", in_.data.playersName(), false, 0, 0};
  return {m->title, m->artist, m->playing, m->duration, livePos(in_.data, now)};
}

// Must choose by the same mode as card(), or the picture would belong to another track than the
// titles. A guest whose artwork has not come gets null, not the local one.
std::shared_ptr<const ArtworkImage> VeyPartyView::artworkSource(const PartyBridge& bridge, const SystemData& data) {
  return *bridge.mode == "guest" ? *bridge.remoteArtwork : *data.artwork;
}

std::string VeyPartyView::hostFooter() const {
  // An address without a web origin leaves the host name empty, and the rest of the line is still
  // shown.
  auto origin = WebOrigin::of(in_.bridge.serviceURL());
  return (origin ? origin->host : std::string()) + " · rejoins sur le web";
}

// body() and footer() find this same field by kCodeField to empty it.
TextField& VeyPartyView::codeField() const {
  Font f = Font::system(18, Font::bold);
  f.monospaced = true;
  TextFieldStyle style{"CODE", f, Color::white()};
  style.alignment = TextAlignment::center;
  return in_.fields.field(kCodeField, style);
}

// When the bar next looks different, as a point in time, or nothing when it will not move by
// itself. progress() hands this to its timeline, so the two must agree on where a step begins.
std::optional<WallTime> VeyPartyView::nextBarChange(WallTime tick) const {
  const Card c = card(tick);
  // Written as !(duration > 0) so that NaN is refused as well as zero and negative values.
  if (!c.playing || !(c.duration > 0) || !std::isfinite(c.duration) || !std::isfinite(c.position)) return std::nullopt;
  if (c.position >= c.duration) return std::nullopt;
  // The position where the bar shows its next step, played at one second a second.
  const double step = c.duration / kBarSteps;
  // progress() rounds to the nearest step, so the picture changes halfway between two steps. With
  // a step of 0.5 s and a position of 10.1, floor(20.7) is 20, the change lies at 20.5 * 0.5 =
  // 10.25, and the wait is 0.15 s.
  const double next = (std::floor(c.position / step + 0.5) + 0.5) * step;
  // Rounding can put next a hair behind the position; the clamp keeps the returned time from lying
  // before the tick.
  const double ahead = std::clamp(next - c.position, 0.0, c.duration);
  return tick + std::chrono::duration_cast<WallTime::duration>(Seconds(ahead));
}

// MARK: the panel

View VeyPartyView::body() const {
  const auto& battery = *in_.data.battery;
  View tabs = TabBarView(in_.island, in_.accent, DropHint::hidden, battery,
                         lowBattery(battery) ? LowBattery::yes : LowBattery::no, in_.petButton)
                  .body();
  IslandState* island = &in_.island;
  // Taken at build time and captured by value, so the posted call sets the height that belongs to
  // this build.
  const double h = height();
  // Posted: a height set while the host lays out would wait for the next rebuild.
  // Posted past this build: the state may be gone by then.
  auto apply = [weak = island->weakPtr(), h] {
    MainQueue::main().post([weak, h] {
      if (IslandState* i = weak.get()) i->viewHeight.setIfChanged(h);
    });
  };
  // Folds three values into the one number onChange compares. The phase adds at most 50 and the
  // room flag 1, so they stay below the hundreds of the member count: in a room, connected (4),
  // with 3 members gives 1 + 40 + 300 = 341.
  const double key = (inRoom() ? 1 : 0) + 10.0 * int(*in_.bridge.phase) + 100.0 * *in_.bridge.members;
  // The lobby row takes its height before the spacer below it: the boxes
  // get what the island leaves under the tab bar, up to their 150 points.
  View content = inRoom() ? ZStack({roomView()}) : ZStack({lobby()}).layoutPriority(1);
  PartyBridge* bridge = &in_.bridge;
  return VStack({tabs, content, Spacer(0)}, 0)
      .frame(in_.size.width, in_.size.height, Alignment::top())
      .onAppear([apply, bridge] {
        apply();
        // A page that rested while the tab was away loads again.
        bridge->start();
      })
      .onChange(key, [apply](double, double) { apply(); })
      // The typed code belongs to this showing of the tab.
      .onDisappear([fields = &in_.fields] {
        if (TextField* f = fields->find(kCodeField)) f->setText("");
      })
      .tag("party");
}

View VeyPartyView::lobby() const {
  return HStack({creerBox(), rejoindreBox()}, 12).padding(EdgeInsets{14, 16, 12, 16}).tag("party.lobby");
}

View VeyPartyView::creerBox() const {
  PartyBridge* bridge = &in_.bridge;
  View face = ZStack({dashedBox(), VStack({ZStack({Circle(Color::white(0.1)), Symbol("music.note.list", 19, Color::white())})
                                               .frame(48, 48),
                                           label("Créer", 13, Font::semibold, Color::white()),
                                           label("Lancer un salon", 10, Font::regular, Color::white(0.5))},
                                          12)});
  // The rectangular content shape makes the whole box take the click, with the empty space between
  // the dashed line and the words.
  return boxFrame(Button([bridge] { bridge->host(); }, [face](const ButtonState&) { return face; })
                      .contentShape(Shape::rect()))
      .tag("party.create");
}

// While joining, a spinner replaces the field, so no second code can be typed. After a failure the
// field is back, with the status line in red.
View VeyPartyView::rejoindreBox() const {
  const auto phase = *in_.bridge.phase;
  View content = EmptyView();
  if (phase == PartyBridge::Phase::joining) {
    content = VStack({Spinner(Color::white()), label("Connexion…", 11, Font::regular, Color::white(0.6))}, 10)
                  .tag("party.waiting");
  } else {
    TextField& field = codeField();
    PartyBridge* bridge = &in_.bridge;
    TextField* f = &field;
    // The rule writes its result back through setText, which does not call
    // onChange again: a sixth digit joins once.
    field.onChange = [bridge, f](const std::string& text) {
      // Pasting "12 34-567" keeps "123456", writes it back and joins at once. The rule returns
      // ASCII digits, so size() counts characters here; a shorter code just waits for more.
      std::string kept = partyEntryRule(text);
      if (kept != text) f->setText(kept);
      if (kept.size() == 6) bridge->join(kept);
    };
    const bool failed = phase == PartyBridge::Phase::error;
    content = VStack({label("REJOINDRE", 10, Font::bold, Color::white(0.6)),
                      field.view().frame(110, 34).background(RoundedRectangle(8, Color::white(0.1))).tag("party.field"),
                      label(failed ? "Salon introuvable" : "Code à 6 chiffres", 10, Font::regular,
                            failed ? kRed : Color::white(0.5))
                          .tag("party.status")},
                     12);
  }
  return boxFrame(ZStack({dashedBox(), content})).tag("party.join");
}

// MARK: the room

View VeyPartyView::roomView() const {
  return VStack({header().padding(EdgeInsets{0, 4, 0, 4}), nowPlaying().frame(std::nullopt, 86), footer()}, 10)
      .padding(EdgeInsets{2, 20, 0, 20})
      .tag("party.room");
}

View VeyPartyView::header() const {
  const bool host = *in_.bridge.mode == "host";
  const std::string& code = *in_.bridge.code;
  TextStyle codeStyle{Font::system(18, Font::bold), Color::white()};
  codeStyle.font.monospaced = true;
  codeStyle.minimumScale = 0.7;
  // A host's dot is green from the start, a guest's once connected. The six dots hold the place of
  // the six digits until the code is known.
  return HStack({Circle(connected() || host ? kGreen : Color::white(0.4)).frame(7, 7),
                 label(host ? "TON SALON" : "SALON REJOINT", 10, Font::bold, Color::white(0.6)).tag("party.role"),
                 Spacer(), Text(code.empty() ? "······" : code, codeStyle).tag("party.code"), Spacer(),
                 Symbol("headphones", 10, Color::white(0.4)),
                 label(std::to_string(*in_.bridge.members), 10, Font::regular, Color::white(0.4)).tag("party.members")},
                6);
}

View VeyPartyView::nowPlaying() const {
  // Serves the titles and the play state, which stay as they are until the next build; the moving
  // position is read again by progress() at each tick.
  const Card c = card(MainQueue::main().wallNow());
  // Later layers are drawn over earlier ones: the plain card, then the blurred artwork, then the
  // row with the bar.
  std::vector<View> layers{RoundedRectangle(14, Color::white(0.06))};
  if (in_.artwork) {
    // Blurred once per artwork and card size and kept: the bar redrawn over
    // it every half second costs no new blur.
    layers.push_back(BlurredImage(*in_.artwork, 20, ContentMode::fill, 14).opacity(0.4).tag("party.backdrop"));
  }
  View thumb = in_.artwork ? ZStack({thumbShadow(), ImageView(*in_.artwork, true, ContentMode::fill, 8)}).frame(44, 44)
                           : ZStack({RoundedRectangle(8, Color::white(0.1)), Symbol("music.note", 13, Color::white(0.3))})
                                 .frame(44, 44);
  View titles = VStack({label(c.title, 13, Font::bold, Color::white()).tag("party.title"),
                        label(c.artist, 11, Font::regular, Color::white(0.6)).tag("party.artist")},
                       2, HAlign::leading);
  View row = HStack({thumb.tag("party.thumb"), titles, Spacer(), transport(c)}, 12);
  layers.push_back(VStack({row, progress()}, 10).padding(EdgeInsets{12, 14, 12, 14}));
  return ZStack(std::move(layers), Alignment::leading()).tag("party.card");
}

// A guest's buttons send requests to the host through the bridge, which has no word for the
// previous track, so that button is left out. Otherwise they command this machine's own player.
View VeyPartyView::transport(const Card& c) const {
  PartyBridge* bridge = &in_.bridge;
  SystemData* data = &in_.data;
  const bool isGuest = guest();
  auto plain = [](View face) { return [face](const ButtonState&) { return face; }; };
  std::vector<View> buttons;
  if (!isGuest)
    buttons.push_back(Button([data] { data->controlMusic("previous track"); },
                             plain(Symbol("backward.fill", 12, Color::white(0.8))))
                          .tag("party.previous"));
  Font heavy = Font::system(13, Font::black);
  View glyph = Symbol(c.playing ? "pause.fill" : "play.fill", heavy.size, Color::black()).offset(c.playing ? 0 : 1.5, 0);
  // Captured by value: the click refers to the state the button showed. A guest names the state it
  // wants, the opposite of the one shown, so a second click before the next update repeats the
  // request instead of undoing it. The local command is a toggle.
  const bool playing = c.playing;
  buttons.push_back(Button(
                        [isGuest, playing, bridge, data] {
                          if (isGuest) bridge->action(playing ? "paused" : "playing");
                          else data->controlMusic("playpause");
                        },
                        plain(ZStack({Circle(Color::white()), glyph}).frame(32, 32)))
                        .tag(playing ? "party.pause" : "party.play"));
  buttons.push_back(Button(
                        [isGuest, bridge, data] {
                          if (isGuest) bridge->action("skip");
                          else data->controlMusic("next track");
                        },
                        plain(Symbol("forward.fill", 12, Color::white(0.8))))
                        .tag("party.next"));
  return HStack(std::move(buttons), 8);
}

View VeyPartyView::progress() const {
  // The timeline's closures run after this call has returned, so they hold a copy of the view and
  // not this.
  const VeyPartyView self = *this;
  const Color accent = in_.accent;
  // Only the bar follows the clock, at most every half second and only
  // while the track plays: a paused, ended or empty card wakes nothing
  // until what it reads changes.
  auto next = [self](WallTime tick) { return self.nextBarChange(tick); };
  return TimelineView(0.5, std::move(next), [self, accent](BuildContext&, WallTime t) {
           const Card c = self.card(t);
           // No duration gives an empty bar and avoids dividing by zero; the clamp keeps a
           // position past the end from drawing beyond the frame.
           const double fraction = c.duration > 0 ? std::clamp(c.position / c.duration, 0.0, 1.0) : 0;
           // The canvas name carries the step, so ticks within one step give the same name. For
           // these non-negative values lround rounds as the floor(x + 0.5) in nextBarChange()
           // does; change both together.
           const long quantum = std::lround(fraction * kBarSteps);
           return Canvas("party.bar:" + std::to_string(quantum), 0, [fraction, accent](Painter& p, Size s, WallTime) {
             p.fill(Path::capsule({0, 0, s.width, s.height}), Color::white(0.15));
             if (fraction > 0) p.fill(Path::capsule({0, 0, s.width * fraction, s.height}), accent);
           });
         })
      .frame(std::nullopt, 4)
      .tag("party.bar");
}

// An opener known to be a player keeps the wording about adding the track even without a name.
// Without a player, the text speaks of the track's page, and names the opener if it can.
std::string VeyPartyView::openHelp(const PartyBridge::StoreOpener& opener) {
  if (opener.player) return "Ouvre le morceau dans " + (opener.name.empty() ? "ton lecteur" : opener.name) + " pour l'ajouter";
  if (opener.name.empty()) return "Ouvre la page du morceau sur le web";
  return "Ouvre la page du morceau dans " + opener.name;
}

View VeyPartyView::footerStatus() const {
  auto line = [](std::string text, int weight, Color color) {
    TextStyle st{Font::system(9.5, weight), color};
    st.minimumScale = 0.8;
    return Text(std::move(text), st);
  };
  // Whoever is not a guest gets the service's address for inviting others; the playback state
  // below is that of a guest's own player following the host.
  if (!guest()) return line(hostFooter(), Font::regular, Color::white(0.35)).tag("party.footer");
  switch (*in_.bridge.playback) {
    case PartyBridge::LocalPlayback::idle:
      return line("En attente du morceau de l'hôte…", Font::regular, Color::white(0.4)).tag("party.footer");
    case PartyBridge::LocalPlayback::synced:
      return HStack({Symbol("checkmark.circle.fill", 9.5, kGreen.opacity(0.85)),
                     line("Joue aussi sur cet ordinateur", Font::semibold, kGreen.opacity(0.85))},
                    4)
          .tag("party.footer");
    case PartyBridge::LocalPlayback::missing: {
      std::vector<View> items{line("Pas dans ta musique", Font::regular, Color::white(0.55))};
      // The link is optional: without one the line stands alone, and the button joins it in a
      // build that finds the link set.
      if (*in_.bridge.storeURL) {
        PartyBridge* bridge = &in_.bridge;
        View face = line("Ouvrir", Font::bold, in_.accent);
        items.push_back(Button([bridge] { bridge->openInMusic(); }, [face](const ButtonState&) { return face; })
                            .help(openHelp(bridge->storeOpener()))
                            .tag("party.open"));
      }
      return HStack(std::move(items), 6).tag("party.footer");
    }
    case PartyBridge::LocalPlayback::unavailable:
      return line("Aucun lecteur de musique ouvert", Font::regular, Color::white(0.55)).tag("party.footer");
  }
  // Reached for a value outside the enumerators; the switch has no default, so a compiler can warn
  // about a new state left out.
  return EmptyView();
}

View VeyPartyView::footer() const {
  PartyBridge* bridge = &in_.bridge;
  TextFields* fields = &in_.fields;
  View leave = Button(
                   [bridge, fields] {
                     // The room values clear on a later turn, so this view still stands while the
                     // click runs. Emptying the field keeps the old code out of the lobby that
                     // follows.
                     bridge->leave();
                     if (TextField* f = fields->find(kCodeField)) f->setText("");
                   },
                   [](const ButtonState&) { return label("Quitter le salon", 10, Font::bold, kRed.opacity(0.8)); })
                   .tag("party.leave");
  return HStack({footerStatus(), Spacer(6), leave}, 6);
}

}  // namespace brim
