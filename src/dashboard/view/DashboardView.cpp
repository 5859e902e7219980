/*
 * Builds the dashboard's view tree from its inputs and a small state that outlives each rebuild.
 * body() finds or makes that state, then content() stacks the tab row over the two columns and
 * hands the state to the clipboard and calendar cards; the camera and music cards work from the
 * inputs alone. Clicks, scrolls and the copy timer reach the state through weak pointers and then
 * invalidate, so the next build shows the result. The music buttons send commands to the system
 * data instead, and the bar moves on its own timeline between rebuilds.
 */
#include "dashboard/view/DashboardView.h"

#include "dashboard/view/CameraMirrorView.h"
#include "dashboard/view/DashboardValues.h"
#include "island/kit/TabBarView.h"

#include <string>

namespace brim {

using namespace ui;

// Shared by successive builds and their callbacks. weekOffset counts strips of five days from
// today's, swipeDir is the last step taken (1 or −1) and picks the edge the strip slides from, and
// selectedDate is a local midnight that stays put while the strip moves.
struct DashboardView::State {
  std::int64_t weekOffset = 0;
  int swipeDir = 1;
  WallTime selectedDate;
  std::optional<Subscription> scrollMonitor;
  std::optional<std::string> copied;  // the clipboard row showing its check
};

namespace {

Color white(double a) { return Color::white(a); }
const Color kGreen = Color::rgb(0.204, 0.780, 0.349);

TextStyle style(double size, int weight, Color c) { return TextStyle{Font::system(size, weight), c}; }

// A row's text on one line: line feeds become spaces.
std::string oneLine(std::string s) {
  for (char& c : s)
    if (c == '\n') c = ' ';
  return s;
}

// The cover's shadow (black at 30 %, radius 4, 2 lower), drawn once and
// kept: the bar redrawn just below it every half second would otherwise blur
// it again each time.
View coverShadow() {
  // Three times the radius of 4 for the blur, plus the 2 it is lowered: 14 points of margin on
  // each side, so the cached picture does not cut the shadow off.
  constexpr double kReach = 3 * 4 + 2;
  return Canvas("dashboard.cover.shadow", kReach, [](Painter& p, Size s, WallTime) {
    p.cached("dashboard.cover.shadow", Rect{-kReach, -kReach, s.width + 2 * kReach, s.height + 2 * kReach}, [s](Painter& q) {
      const Path shape = Path::roundedRect(Rect{0, 0, s.width, s.height}, 8, CornerStyle::circular);
      // Opened before the shadow is drawn, so that the erase below takes away only what this
      // drawing painted.
      auto layer = q.layer();
      {
        // The inner block ends the shadow before the erase, which must work with the plain shape.
        auto shadow = q.shadow(Color::black().opacity(0.3), 4, {0, 2});
        q.fill(shape, Color::black());
      }
      // Only what falls outside the cover: the cover draws itself.
      q.erase(shape);
    });
  });
}

}  // namespace

View DashboardView::body() const {
  // The builder keeps a copy of the whole view, since it can run after this value is gone.
  DashboardView self = *this;
  return Component([self](BuildContext& ctx) {
           // Empty only on the first build under this identity; later builds get the same state
           // back, with its offset, selection and scroll monitor.
           auto& st = ctx.state<std::shared_ptr<State>>("state");
           if (!st) {
             st = std::make_shared<State>();
             st->selectedDate = dashboard::startOfDay(ctx.date());
           }
           return self.content(ctx, st);
         })
      .id("dashboard")
      .frame(in_.size.width, in_.size.height, Alignment::top());
}

View DashboardView::content(BuildContext& ctx, const std::shared_ptr<State>& st) const {
  // The left column has a fixed width and the right one takes what remains, so a change of the
  // island's width goes to the calendar and music cards.
  View left = VStack({cameraMirror(), clipboardCard(ctx, st)}, 12).frame(kLeftColumn, std::nullopt).tag("dashboard.left");
  View right = VStack({calendarCard(ctx, st), musicCard()}, 12)
                   .frame(FlexFrame{0, kUnbounded, std::nullopt, std::nullopt})
                   .tag("dashboard.right");
  View columns = HStack({left, right}, 16).padding(EdgeInsets{8, 20, 16, 20});
  return VStack({header(), columns, Spacer(0)}, 0);
}

View DashboardView::header() const {
  const auto& battery = *in_.data.battery;
  return TabBarView(in_.island, in_.accent, DropHint::hidden, battery,
                    dashboard::lowBattery(battery) ? LowBattery::yes : LowBattery::no, in_.petButton)
      .body()
      .tag(dashboard::lowBattery(battery) ? "dashboard.lowBattery" : "dashboard.battery");
}

View DashboardView::cameraMirror() const {
  return CameraMirrorView(in_.camera, in_.mirrorPiece).body().frame(kLeftColumn, CameraMirrorView::kHeight).tag("dashboard.camera");
}

View DashboardView::clipboardCard(BuildContext& ctx, const std::shared_ptr<State>& st) const {
  std::vector<View> rows;
  const std::vector<std::string> empty;
  const auto& items = in_.clipboard ? *in_.clipboard->items : empty;
  if (items.empty()) rows.push_back(Text("Vide", style(11, Font::regular, white(0.3))).padding(EdgeInsets{10, 0, 10, 0}));
  ClipboardManager* clipboard = in_.clipboard;
  for (const std::string& text : items) {
    // Rows are matched by their text, not their position, so the check follows its text if the
    // list is reordered. With nothing copied, no row matches, not even an empty text.
    bool confirmed = st->copied == text;
    std::weak_ptr<State> weak = st;
    // Everything the click needs is captured by value, the text included: the list this row was
    // built from may have changed by then.
    auto tap = [clipboard, weak, text, ctx]() mutable {
      auto s = weak.lock();
      if (!s || !clipboard) return;
      clipboard->copy(text);
      s->copied = text;
      ctx.invalidate();
      // Held weakly: the timer may outlive the tab.
      MainQueue::main().after(kCopiedFor, [weak, text, ctx]() mutable {
        auto s = weak.lock();
        // If another row was clicked within the 1.5 s, copied now holds that row's text, and this
        // older timer must leave its check alone.
        if (!s || s->copied != text) return;
        s->copied.reset();
        ctx.invalidate();
      }).detach();
    };
    // The text has priority over the spacer, which takes only the room the text leaves and pushes
    // the check to the right end.
    std::vector<View> label{Text(oneLine(text), style(11, Font::regular, confirmed ? kGreen : white(0.8))).layoutPriority(1),
                            Spacer()};
    if (confirmed) label.push_back(Symbol("checkmark", 9, kGreen).tag("dashboard.clip.check"));
    // The label is the whole rounded row, so all of it takes the click.
    rows.push_back(Button(tap,
                          [label, confirmed](const ButtonState&) {
                            return HStack(label).padding(8).background(
                                RoundedRectangle(8, confirmed ? kGreen.opacity(0.1) : white(0.05)));
                          })
                       .tag(confirmed ? "dashboard.clip.confirmed" : "dashboard.clip.row"));
  }
  View head = HStack({Symbol("doc.on.clipboard", 11, white(0.5)), Text("Presse-papier", style(11, Font::bold, white(0.5)))})
                  .padding(EdgeInsets{10, 10, 0, 10});
  // Only the rows scroll; the heading is stacked outside and stays in view.
  View list = ScrollView(VStack(std::move(rows), 4).padding(EdgeInsets{0, 8, 8, 8}));
  Shape card = Shape::roundedRect(14);
  return VStack({head.frame(FlexFrame{0, kUnbounded, std::nullopt, std::nullopt, Alignment::leading()}), list}, 6, HAlign::leading)
      .frame(FlexFrame{0, kUnbounded, 0, kUnbounded, Alignment::topLeading()})
      .background(Fill(card, white(0.04)).overlay(Stroke(card, white(0.08), StrokeStyle{1})))
      .tag("dashboard.clipboard");
}

View DashboardView::calendarCard(BuildContext& ctx, const std::shared_ptr<State>& st) const {
  const WallTime now = ctx.date();
  const WallTime today = dashboard::startOfDay(now);
  // The state owns the scroll monitor, so a strong pointer in the monitor's callback would keep
  // both alive after the tab has gone.
  std::weak_ptr<State> weak = st;
  // The one way the strip moves, shared by the scroll monitor and both chevrons. The direction is
  // set before the rebuild, which reads it to choose the edges of the transition.
  auto move = [weak, ctx](int step) mutable {
    auto s = weak.lock();
    if (!s) return;
    s->swipeDir = step;
    ctx.withAnimation(Animation::springy(0.4, 0.9), [&] { s->weekOffset += step; });
    ctx.invalidate();
  };
  // Any scroll over the island; passed on unchanged.
  if (!st->scrollMonitor)
    st->scrollMonitor = ctx.host().addScrollMonitor([move](const ScrollEvent& e) mutable {
      // The monitor is added once per state, not at each build, or a single scroll would move the
      // strip several times. A step of 0 means the scroll is not for the strip.
      if (int step = dashboard::stripStep(e)) move(step);
    });

  std::vector<View> cells;
  for (WallTime d : dashboard::stripDays(today, st->weekOffset)) {
    // Selecting a day leaves the offset alone, so the strip stays where it is.
    auto select = [weak, d, ctx]() mutable {
      if (auto s = weak.lock()) ctx.withAnimation(Animation::springy(0.3), [&] { s->selectedDate = d; });
      ctx.invalidate();
    };
    // The cell is built here, while the state is at hand; the button keeps the finished view and
    // no reference to the state.
    cells.push_back(Button(select, [cell = dayCell(d, today, *st)](const ButtonState&) { return cell; }));
  }
  // Going forward, the new days enter from the trailing edge and the old ones leave by the leading
  // edge; going back swaps the two.
  Edge edge = st->swipeDir == 1 ? Edge::trailing : Edge::leading;
  Edge opposite = edge == Edge::trailing ? Edge::leading : Edge::trailing;
  // The offset is part of the identity, so a move replaces the row and runs the transition instead
  // of changing the cells in place.
  View row = HStack(std::move(cells), 0)
                 .id("week" + std::to_string(st->weekOffset))
                 .transition(Transition::asymmetric(Transition::move(edge), Transition::move(opposite)))
                 .tag("dashboard.strip");
  // 150 is five cells of 30. The clip hides the rows while they slide in and out past the
  // chevrons.
  View strip = ZStack({row}).frame(150, 44).clipped();
  auto chevron = [&](const char* symbol, int step, const char* tag) {
    return Button([move, step]() mutable { move(step); },
                  [symbol](const ButtonState&) {
                    // The rectangular shape makes the whole 20 × 20 square clickable, not just the
                    // thin glyph.
                    return Symbol(symbol, 10, white(0.5)).frame(20, 20).contentShape(Shape::rect());
                  })
        .tag(tag);
  };
  // This is the month of the selected day, not of the days in view: moving the strip does not
  // change it until a day is clicked.
  View month = Text(dashboard::monthStr(st->selectedDate), style(18, Font::bold, Color::white())).fixedSize().tag("dashboard.month");
  View stripRow = HStack({month, Spacer(4), chevron("chevron.left", -1, "dashboard.back"), strip,
                          chevron("chevron.right", 1, "dashboard.forward")},
                         8);
  return VStack({stripRow, eventCard(*st, now)}, 10, HAlign::leading).tag("dashboard.calendar");
}

View DashboardView::dayCell(WallTime d, WallTime today, const State& st) const {
  const bool isToday = dashboard::sameDay(d, today);
  // Apart from isToday: the selection gets the white disc and black bold number, while today is
  // told by its longer weekday text, so both can show on one cell or on two.
  const bool isSelected = dashboard::sameDay(d, st.selectedDate);
  const bool dot = dashboard::hasEvent(*in_.data.events, d);
  View letter = Text(dashboard::weekdayLetter(d, isToday), style(9, Font::medium, isSelected ? Color::white() : white(0.4)))
                    .fixedSize()
                    .tag("dashboard.weekday");
  View number = Text(std::to_string(dashboard::dayNumber(d)),
                     style(13, isSelected ? Font::bold : Font::medium, isSelected ? Color::black() : white(0.85)))
                    .fixedSize()
                    .frame(24, 24)
                    .background(Circle(isSelected ? Color::white() : Color::clear()))
                    .tag(isSelected ? "dashboard.day.selected" : "dashboard.day");
  // Without an event the dot is still laid out, only clear, so the letters and numbers line up
  // across the cells.
  View mark = Circle(dot ? white(0.65) : Color::clear()).frame(3, 3).tag(dot ? "dashboard.dot" : "dashboard.nodot");
  return VStack({letter, number, mark}, 3).frame(30, std::nullopt).contentShape(Shape::rect());
}

View DashboardView::eventCard(const State& st, WallTime now) const {
  std::vector<View> parts;
  if (auto e = dashboard::shownEvent(*in_.data.events, st.selectedDate, now)) {
    // The title is sized before the spacer: it gets its whole width when the row has room.
    parts = {Text(e->title, style(12.5, Font::semibold, Color::white())).layoutPriority(1).tag("dashboard.event.title"),
             Spacer(6),
             Circle(white(0.65)).frame(5, 5),
             Text(dashboard::timeStr(e->start), TextStyle{Font::system(11, Font::medium).withMonospacedDigits(), white(0.7)})
                 .fixedSize()
                 .tag("dashboard.event.time")};
  } else {
    parts = {Text("Rien de prévu", style(12.5, Font::medium, white(0.45))).tag("dashboard.event.none"), Spacer()};
  }
  return HStack(std::move(parts), 10)
      .padding(EdgeInsets{10, 14, 10, 14})
      .frame(FlexFrame{0, kUnbounded, std::nullopt, std::nullopt, Alignment::leading()})
      .background(RoundedRectangle(12, white(0.06)))
      .tag("dashboard.event");
}

View DashboardView::musicCard() const {
  const std::optional<MusicInfo>& music = *in_.data.music;
  const bool playing = music && music->playing;
  // Layers are drawn in the order they are pushed: the plain background, the blurred artwork if
  // there is one, then the track row and bar.
  std::vector<View> layers{RoundedRectangle(14, white(0.06))};
  if (in_.artwork)
    // Blurred once per artwork and card size: the bar redrawn over it every
    // half second costs no new blur.
    layers.push_back(BlurredImage(*in_.artwork, 20, ContentMode::fill, 14)
                         .frame(FlexFrame{0, kUnbounded, 86, 86})
                         .opacity(0.4)
                         .tag("dashboard.music.backdrop"));

  View cover = in_.artwork ? ImageView(*in_.artwork, true, ContentMode::stretch)
                                 .frame(44, 44)
                                 .clipShape(Shape::roundedRect(8))
                                 .background(coverShadow())
                           : RoundedRectangle(8, white(0.1)).frame(44, 44).overlay(Symbol("music.note", 13, white(0.3)));
  // Without a track, what plays here: by its command where its name has no room.
  const TextStyle artistStyle = style(11, Font::regular, white(0.6));
  View artist = music ? Text(music->artist, artistStyle)
                      : Text(std::vector<std::string>{in_.data.playersName(), in_.data.playersCommand()}, artistStyle);
  // "Aucune lecture" needs a few points more than the row leaves the texts
  // beside the buttons: it alone may shrink; a track's title is cut.
  TextStyle titleStyle = style(13, Font::bold, Color::white());
  if (!music) titleStyle.minimumScale = 0.85;
  View texts = VStack({Text(music ? music->title : "Aucune lecture", titleStyle).tag("dashboard.music.title"),
                       artist.tag("dashboard.music.artist")},
                      2, HAlign::leading)
                   .layoutPriority(1);
  // in_.data is a reference, so this is the address of the data itself and not of a member of this
  // view. The buttons can use it after the view value is gone, as long as the data lives.
  SystemData* data = &in_.data;
  auto button = [data](const char* command, View look, const char* tag) {
    return Button([data, command] { data->controlMusic(command); }, [look](const ButtonState&) { return look; }).tag(tag);
  };
  View play = Circle(Color::white())
                  .frame(32, 32)
                  .overlay(Symbol(playing ? "pause.fill" : "play.fill", 13, Color::black())
                               .offset(playing ? 0 : 1.5, 0)
                               .tag(playing ? "dashboard.music.pause" : "dashboard.music.play"));
  View transport = HStack({button("previous track", Symbol("backward.fill", 12, white(0.8)), "dashboard.music.previous"),
                           button("playpause", play, "dashboard.music.playpause"),
                           button("next track", Symbol("forward.fill", 12, white(0.8)), "dashboard.music.next")},
                          8);
  // The row's spacing already parts the texts from the buttons: the spacer
  // itself may close up, leaving the texts its 8 points.
  View trackRow = HStack({cover, texts, Spacer(0), transport}, 12);

  // The timeline runs between builds, so it keeps its own copy of the track together with the
  // instant its position was sampled; a position paired with another sample's instant would make
  // the bar jump.
  const std::optional<MusicInfo> track = music;
  const WallTime sampledAt = *in_.data.positionSampledAt;
  // The bar ticks every 0.5 s while the track plays short of its end;
  // standing still (nothing playing, paused, at the end) it wakes nothing.
  auto moving = [track, sampledAt](WallTime tick) -> std::optional<WallTime> {
    // A 180 s track sampled at 170 s stops ticking 10 s after the sample. Without a known duration
    // the fill stays at 0, so there is nothing to tick for.
    if (!track || !track->playing || !(track->duration > 0) ||
        dashboard::livePosition(track, sampledAt, tick) >= track->duration)
      return std::nullopt;
    return tick;
  };
  View bar = TimelineView(0.5, std::move(moving), [track, sampledAt](BuildContext&, WallTime t) {
    // A duration of 0, with no track or an unknown length, makes barFraction return 0 rather than
    // divide by it.
    double duration = track ? track->duration : 0;
    double fraction = dashboard::barFraction(dashboard::livePosition(track, sampledAt, t), duration);
    // Keyed by its fill: a new fraction damages the bar alone, not the island.
    return Canvas("dashboard.bar." + std::to_string(fraction), 0, [fraction](Painter& p, Size s, WallTime) {
             p.fill(Path::capsule(Rect{0, 0, s.width, s.height}), Color::white(0.2));
             // The fill spans the card's bar in proportion: 45 s of 180 s gives 0.25, a quarter of
             // the width. At 0 only the dim track is drawn.
             if (fraction > 0) p.fill(Path::capsule(Rect{0, 0, s.width * fraction, s.height}), Color::white());
           })
        .frame(FlexFrame{0, kUnbounded, 4, 4})
        .accessibilityLabel(std::to_string(int(fraction * 1000 + 0.5)))
        .tag("dashboard.music.bar");
  });
  layers.push_back(VStack({trackRow, bar}, 10).padding(12));
  return ZStack(std::move(layers), Alignment::leading()).frame(FlexFrame{0, kUnbounded, 86, 86}).tag("dashboard.music");
}

}  // namespace brim
