#include "party/view/VeyCastView.h"

#include "base/Format.h"
#include "island/kit/TabBarView.h"
#include "party/view/PartyEntry.h"
#include "party/view/VeyPartyView.h"
#include "ui/Spinner.h"

namespace brim {

using namespace ui;

std::string VeyCastView::entry() const {
  const TextField* f = in_.fields.find(kCodeField);
  return f ? f->text() : std::string();
}

bool VeyCastView::watching() const { return graphemeCount(entry()) >= 4 && live() && !hosting(); }

CastBridge::Phase VeyCastView::broadcastPhase() const {
  return *in_.bridge.activity == CastBridge::Activity::watch ? CastBridge::Phase::idle : *in_.bridge.phase;
}

CastBridge::Phase VeyCastView::watchPhase() const {
  return *in_.bridge.activity == CastBridge::Activity::watch ? *in_.bridge.phase : CastBridge::Phase::idle;
}

View VeyCastView::body() const {
  const auto& battery = *in_.data.battery;
  View tabs = TabBarView(in_.island, in_.accent, DropHint::hidden, battery,
                         VeyPartyView::lowBattery(battery) ? LowBattery::yes : LowBattery::no, in_.petButton)
                  .body();
  View content = watching() ? EmptyView().tag("cast.video")
                            : HStack({broadcastBox(), watchBox()}, 12).padding(EdgeInsets{14, 16, 12, 16});
  // The row takes its height before the spacer below it: the boxes get
  // what the island leaves under the tab bar, up to their 150 points.
  IslandState* island = &in_.island;
  CastBridge* bridge = &in_.bridge;
  const double h = height();
  // Posted: a height set while the host lays out would wait for the next rebuild.
  // Posted past this build: the state may be gone by then.
  auto apply = [weak = island->weakPtr(), h] {
    MainQueue::main().post([weak, h] {
      if (IslandState* i = weak.get()) i->viewHeight.setIfChanged(h);
    });
  };
  const bool liveNow = live();
  return VStack({tabs, ZStack({content}).layoutPriority(1), Spacer(0)}, 0)
      .frame(in_.size.width, in_.size.height, Alignment::top())
      .onAppear([apply, liveNow, bridge] {
        apply();
        // The cast page starts the first time the tab is opened.
        bridge->start();
        // The video of a watch under way plays again (muted) once the tab is back.
        // The bridge lives as long as the process.
        if (liveNow) MainQueue::main().after(kResumeDelay, [bridge] { bridge->resume(); }).detach();
      })
      .onChange(10.0 * int(*in_.bridge.phase) + (watching() ? 1 : 0), [apply](double, double) { apply(); })
      // The typed code belongs to this showing of the tab.
      .onDisappear([fields = &in_.fields] {
        if (TextField* f = fields->find(kCodeField)) f->setText("");
      })
      .tag("cast");
}

// A red button of the boxes, such as "Arrêter".
View VeyCastView::redButton(const char* title, std::function<void()> action) {
  return Button(std::move(action), [title](const ButtonState&) {
    return VeyPartyView::label(title, 10, Font::semibold, VeyPartyView::kRed)
        .padding(EdgeInsets{4, 10, 4, 10})
        .background(RoundedRectangle(8, Color::white(0.1)));
  });
}

View VeyCastView::broadcastBox() const {
  CastBridge* bridge = &in_.bridge;
  IslandState* island = &in_.island;
  View content = EmptyView();
  // A broadcast stopped whose capture has not ended yet is still shown live.
  const bool capturing = *in_.bridge.capturing;
  if (hosting() || capturing) {
    const bool isLive = live() || capturing;
    TextStyle codeStyle{Font::system(24, Font::bold), Color::white()};
    codeStyle.font.monospaced = true;
    codeStyle.minimumScale = 0.7;
    std::vector<View> rows{VeyPartyView::label("VEYCAST", 10, Font::bold, Color::white(0.6)),
                           Text(*in_.bridge.code, codeStyle).padding(EdgeInsets{0, 8, 0, 8}).tag("cast.code"),
                           HStack({Circle(isLive ? VeyPartyView::kRed : Color::white(0.4)).frame(7, 7),
                                   VeyPartyView::label(isLive ? "EN DIRECT" : "EN ATTENTE", 9.5, Font::bold,
                                                       isLive ? VeyPartyView::kRed : Color::white(0.5))},
                                  5)
                               .tag("cast.state")};
    if (broadcastPhase() == CastBridge::Phase::error)
      rows.push_back(
          VeyPartyView::label("Capture refusée", 9.5, Font::regular, VeyPartyView::kRed).tag("cast.refused"));
    rows.push_back(redButton("Arrêter",
                             [bridge, weak = island->weakPtr()] {
                               bridge->stop();
                               // Home once the screen is no longer captured.
                               bridge->whenCaptureEnded([weak] {
                                 if (IslandState* i = weak.get()) i->view = AppView::home;
                               });
                             })
                       .padding(EdgeInsets{4, 0, 0, 0})
                       .tag("cast.stop"));
    content = VStack(std::move(rows), 10);
  } else if (!in_.bridge.canBroadcast()) {
    // Said before any click, and nothing to click: a broadcast here could
    // only fail. Watching stays beside it.
    TextStyle st{Font::system(9.5), Color::white(0.5)};
    st.lineLimit = 3;
    st.alignment = TextAlignment::center;
    content = VStack({ZStack({Circle(Color::white(0.06)), Symbol("rectangle.on.rectangle", 19, kUnavailable)}).frame(48, 48),
                      VeyPartyView::label("Diffuser", 13, Font::semibold, kUnavailable),
                      Text(CastBridge::kNoScreenCapture, st).padding(EdgeInsets{0, 8, 0, 8}).tag("cast.status")},
                     12)
                  .tag("cast.unavailable");
    return boxFrame(ZStack({dashedBox(), content}).clipped()).tag("cast.broadcast");
  } else {
    View status = EmptyView();
    // A broadcast on its way to its code can be given up.
    const bool starting = broadcastPhase() == CastBridge::Phase::waiting && !*in_.bridge.errorText;
    if (*in_.bridge.errorText && *in_.bridge.activity != CastBridge::Activity::watch) {
      TextStyle st{Font::system(9.5), VeyPartyView::kRed.opacity(0.9)};
      st.lineLimit = 3;
      st.alignment = TextAlignment::center;
      status = Text(**in_.bridge.errorText, st).padding(EdgeInsets{0, 8, 0, 8});
    } else if (broadcastPhase() == CastBridge::Phase::waiting) {
      status = VeyPartyView::label("Choix de l'écran…", 10, Font::regular, Color::white(0.5));
    } else {
      status = VeyPartyView::label("Ton écran", 10, Font::regular, Color::white(0.5));
    }
    std::vector<View> rows{
        ZStack({Circle(Color::white(0.1)), Symbol("rectangle.on.rectangle", 19, Color::white())}).frame(48, 48),
        VeyPartyView::label("Diffuser", 13, Font::semibold, Color::white()), status.tag("cast.status")};
    if (starting) rows.push_back(redButton("Annuler", [bridge] { bridge->stop(); }).tag("cast.cancel"));
    content = VStack(std::move(rows), 12);
  }
  const bool isHosting = hosting();
  // Clipped: whatever the page's words do, they stay in the box.
  View face = ZStack({dashedBox(), content}).clipped();
  return boxFrame(Button(
                      [bridge, isHosting] {
                        if (!isHosting) bridge->host();
                      },
                      [face](const ButtonState&) { return face; })
                      .contentShape(Shape::rect()))
      .tag("cast.broadcast");
}

View VeyCastView::watchBox() const {
  View content = EmptyView();
  const auto phase = watchPhase();
  if (phase == CastBridge::Phase::connecting) {
    CastBridge* bridge = &in_.bridge;
    content = VStack({Spinner(Color::white()), VeyPartyView::label("Connexion…", 11, Font::regular, Color::white(0.6)),
                      redButton("Annuler", [bridge] { bridge->stop(); }).tag("cast.cancel")},
                     10)
                  .tag("cast.waiting");
  } else {
    Font f = Font::system(18, Font::bold);
    f.monospaced = true;
    TextFieldStyle style{"CODE", f, Color::white()};
    style.alignment = TextAlignment::center;
    TextField& field = in_.fields.field(kCodeField, style);
    CastBridge* bridge = &in_.bridge;
    TextField* fp = &field;
    // The write-back goes through setText, which does not run the rule again.
    field.onChange = [bridge, fp](const std::string& text) {
      std::string kept = castEntryRule(text);
      if (kept != text) fp->setText(kept);
      // Six user-perceived characters: one more would be cut off.
      if (castEntryRule(kept + "X") == kept) bridge->join(kept);
    };
    const bool failed = phase == CastBridge::Phase::error;
    // A page's failure reads as a session not found; a watch that timed out
    // or lost its page says so.
    std::string line = "Entrer le code";
    if (failed)
      line = CastBridge::ownFailure(*in_.bridge.errorText) ? **in_.bridge.errorText : std::string("Session introuvable");
    content = VStack({VeyPartyView::label("REGARDER", 10, Font::bold, Color::white(0.6)),
                      field.view().frame(100, 34).background(RoundedRectangle(8, Color::white(0.1))).tag("cast.field"),
                      VeyPartyView::label(line, 10, Font::regular, failed ? VeyPartyView::kRed : Color::white(0.5))
                          .tag("cast.entry")},
                     12);
  }
  return boxFrame(ZStack({dashedBox(), content}).clipped()).tag("cast.watch");
}

}  // namespace brim
