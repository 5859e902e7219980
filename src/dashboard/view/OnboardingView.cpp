#include "dashboard/view/OnboardingView.h"

#include "base/Trace.h"
#include "base/WorkQueue.h"
#include "ui/ViewHost.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace brim {

using namespace ui;

struct OnboardingView::State {
  bool camAuth = false, screenAuth = false, axAuth = false, calAuth = false;
  // Screen capture is a condition only where the session can grant it.
  bool screenAsked = true;
  // The camera likewise, only where there is one.
  bool cameraAsked = true;
  bool reading = false;  // the four probes are out
  bool tickMissed = false;  // a tick fell while they were out
  // A request's answer is newer than what a read already out has probed:
  // that read leaves the flag to the answer. Answers are numbered; each flag
  // keeps the number of the last one that set it.
  std::uint64_t answers = 0, camAnswer = 0, calAnswer = 0;
  Timer checkTimer;
  bool allGranted() const {
    return (camAuth || !cameraAsked) && (screenAuth || !screenAsked) && axAuth && calAuth;
  }
};

namespace {

struct Statuses {
  bool cam, screen, ax, cal;
};

using StatePtr = std::shared_ptr<OnboardingView::State>;

// Reads the four statuses off the main thread and sets the flags that changed.
// One read at a time: a tick that falls while a read is out is not lost but
// taken when the read comes back, so a slow read (a bus busy starting the
// accessibility service) delays the next one by its own length, not by a
// whole second more.
void recheck(const StatePtr& st, Permissions& permissions, BuildContext ctx) {
  if (st->reading) {
    st->tickMissed = true;
    return;
  }
  st->reading = true;
  std::weak_ptr<OnboardingView::State> weak = st;
  const std::uint64_t answersBefore = st->answers;
  // The permissions outlive every page: they live as long as the process.
  WorkQueue::named(OnboardingView::kQueue).async([weak, &permissions, ctx, answersBefore] {
    Statuses now{permissions.camera(), permissions.screenCapture(), permissions.accessibility(), permissions.calendar()};
    MainQueue::main().post([weak, now, &permissions, ctx, answersBefore]() mutable {
      auto s = weak.lock();
      if (!s) return;
      s->reading = false;
      bool changed = false;
      auto update = [&](bool& flag, bool value, const char* name) {
        if (flag == value) return;
        flag = value, changed = true;
        trace(std::string("permission page: ") + name + (value ? " granted" : " missing"));
      };
      if (s->camAnswer <= answersBefore) update(s->camAuth, now.cam, "camera");
      update(s->screenAuth, now.screen, "screen capture");
      update(s->axAuth, now.ax, "accessibility");
      if (s->calAnswer <= answersBefore) update(s->calAuth, now.cal, "calendar");
      if (changed) ctx.invalidate();
      if (s->tickMissed) {
        s->tickMissed = false;
        recheck(s, permissions, ctx);
      }
    });
  });
}

// One status read again after a request, off the main thread.
void rereadLater(const StatePtr& st, Seconds delay, std::function<bool()> probe, bool OnboardingView::State::*flag,
                 BuildContext ctx) {
  std::weak_ptr<OnboardingView::State> weak = st;
  MainQueue::main().after(delay, [weak, probe, flag, ctx] {
    if (weak.expired()) return;
    WorkQueue::named(OnboardingView::kQueue).async([weak, probe, flag, ctx] {
      bool value = probe();
      MainQueue::main().post([weak, value, flag, ctx]() mutable {
        auto s = weak.lock();
        if (!s || s.get()->*flag == value) return;
        s.get()->*flag = value;
        ctx.invalidate();
      });
    });
  }).detach();
}

// What a request's answer does to its flag, numbered so that a read already
// out leaves the flag alone.
std::function<void(bool)> answerTo(std::weak_ptr<OnboardingView::State> weak, bool OnboardingView::State::*flag,
                                   std::uint64_t OnboardingView::State::*number, BuildContext ctx) {
  return [weak, flag, number, ctx](bool granted) mutable {
    auto s = weak.lock();
    if (!s) return;
    s.get()->*number = ++s->answers;
    if (s.get()->*flag == granted) return;
    s.get()->*flag = granted;
    ctx.invalidate();
  };
}

// On a screen too short for the usual height, the room above the title goes
// first, then the gaps: the buttons and their margin below stay whole.
struct Fit {
  double top = 52, gap = 16, rowGap = 8;
};

Fit fitTo(double height) {
  Fit f;
  double missing = std::max(0.0, OnboardingView::kHeight - height);
  double cut = std::min(missing, 40.0);
  f.top -= cut, missing -= cut;
  cut = std::min(missing / 4, 8.0);  // four gaps in the page's column
  f.gap -= cut, missing -= 4 * cut;
  f.rowGap -= std::min(missing / 3, 4.0);  // three between the rows
  return f;
}

}  // namespace

View OnboardingView::PermissionRow(const std::string& icon, const std::string& title, const std::string& desc,
                                   bool isGranted, Color accent, std::function<void()> action) {
  View trailing = isGranted ? Symbol("checkmark.circle.fill", 20, accent).tag("onboarding.granted")
                            : Button(std::move(action), [accent](const ButtonState&) {
                                return Text("Autoriser", TextStyle{Font::system(11, Font::bold), Color::black()})
                                    .padding(EdgeInsets{6, 12, 6, 12})
                                    .background(RoundedRectangle(12, accent));
                              }).tag("onboarding.request");
  View texts = VStack({Text(title, TextStyle{Font::system(14, Font::semibold), Color::white()}),
                       Text(desc, TextStyle{Font::system(11), Color::white(0.5)})},
                      4, HAlign::leading)
                   .layoutPriority(1);
  return HStack({Symbol(icon, 24, isGranted ? accent : Color::white(0.5)).frame(32, std::nullopt), texts, Spacer(), trailing},
                16)
      .padding(12)
      .background(RoundedRectangle(12, Color::white(0.05)))
      .tag("onboarding.row");
}

View OnboardingView::body() const {
  OnboardingView self = *this;
  return Component([self](BuildContext& ctx) {
           auto& st = ctx.state<StatePtr>("state");
           Permissions& permissions = self.permissions_;
           if (!st) {
             st = std::make_shared<State>();
             st->screenAsked = permissions.screenCaptureGrantable();
             st->cameraAsked = permissions.cameraGrantable();
             recheck(st, permissions, ctx);
             std::weak_ptr<State> weak = st;
             st->checkTimer = MainQueue::main().every(kRecheck, [weak, &permissions, ctx] {
               if (auto s = weak.lock()) recheck(s, permissions, ctx);
             });
           }
           std::weak_ptr<State> weak = st;
           auto calendar = [weak, &permissions, ctx] {
             permissions.requestCalendar(answerTo(weak, &State::calAuth, &State::calAnswer, ctx));
           };
           auto camera = [weak, &permissions, ctx] {
             permissions.requestCamera(answerTo(weak, &State::camAuth, &State::camAnswer, ctx));
           };
           auto screen = [weak, &permissions, ctx] {
             permissions.requestScreenCapture();
             if (auto s = weak.lock())
               rereadLater(s, kScreenReread, [&permissions] { return permissions.screenCapture(); }, &State::screenAuth, ctx);
           };
           auto accessibility = [weak, &permissions, ctx] {
             permissions.requestAccessibility();
             if (auto s = weak.lock())
               rereadLater(s, kAccessibilityReread, [&permissions] { return permissions.accessibility(); }, &State::axAuth,
                           ctx);
           };
           const Color accent = self.accent_;
           const Fit fit = fitTo(self.size_.height);
           std::vector<View> rowList;
           rowList.push_back(PermissionRow("calendar", "Calendrier", "Pour afficher tes prochains évènements.", st->calAuth,
                                           accent, calendar));
           if (st->cameraAsked)
             rowList.push_back(
                 PermissionRow("video.fill", "Caméra", "Pour le miroir vidéo du Dashboard.", st->camAuth, accent, camera));
           if (st->screenAsked)
             rowList.push_back(PermissionRow("display", "Capture d'écran", "Pour VeyCast.", st->screenAuth, accent, screen));
           rowList.push_back(PermissionRow("figure.arms.open", "Accessibilité", "Pour lire le statut des IA.", st->axAuth,
                                           accent, accessibility));
           View rows = VStack(std::move(rowList), fit.rowGap).padding(EdgeInsets{0, 24, 0, 24});
           const bool all = st->allGranted();
           IslandState* island = &self.island_;
           View start = Button([weak, island] {
                          auto s = weak.lock();
                          if (s && s->allGranted()) island->view = AppView::home;
                        },
                               [all, accent](const ButtonState&) {
                                 return Text("Commencer",
                                             TextStyle{Font::system(14, Font::bold), all ? Color::black() : Color::white(0.3)})
                                     .frame(160, 40)
                                     .background(RoundedRectangle(20, all ? accent : Color::white(0.1)));
                               })
                            .disabled(!all)
                            .tag(all ? "onboarding.start" : "onboarding.start.disabled");
           TextStyle skipStyle{Font::system(10, Font::medium), Color::white(0.3)};
           skipStyle.underline = true;
           View skip = Button([island] { island->view = AppView::home; },
                              [skipStyle](const ButtonState&) { return Text("Passer", skipStyle); })
                           .tag("onboarding.skip");
           TextStyle subtitle{Font::system(13), Color::white(0.6)};
           subtitle.lineLimit = 0;
           subtitle.alignment = TextAlignment::center;
           return VStack({Text("Configuration Initiale", TextStyle{Font::system(20, Font::bold), Color::white()})
                              .padding(EdgeInsets{fit.top, 0, 0, 0}),
                          Text("Brimlet a besoin de ces permissions pour fonctionner.", subtitle).padding(EdgeInsets{0, 24, 0, 24}),
                          rows, Spacer(0), VStack({start, skip}, 8).padding(EdgeInsets{0, 0, 24, 0})},
                         fit.gap);
         })
      .id("onboarding")
      .frame(size_.width, size_.height, Alignment::top());
}

}  // namespace brim
