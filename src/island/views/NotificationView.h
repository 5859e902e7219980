#pragma once
// A small page: the mascot beside "Assistant IA" and the text of the last
// notice the model filed. Nothing builds it yet; it is ready for a window
// that wants it. Main thread only.
#include "island/kit/VeyCharacter.h"
#include "island/state/NoticeQueue.h"
#include "ui/View.h"

namespace brim {

class NotificationView {
 public:
  NotificationView(const NoticeQueue& notices, ui::Color accent, const Screens& screens)
      : notices_(notices), accent_(accent), screens_(screens) {}

  ui::View body() const {
    using namespace ui;
    TextStyle title{Font::system(14, Font::bold), Color::white()};
    TextStyle line{Font::system(12), Color::white(0.8)};
    const auto& text = *notices_.notification;
    return HStack({VeyCharacter(screens_, Mood::happy, accent_, 48).body().frame(48, 48).tag("mascot"),
                   VStack({Text("Assistant IA", title).tag("title"),
                           Text(text ? *text : std::string("Tâche terminée"), line).tag("text")},
                          2, HAlign::leading),
                   Spacer()},
                  16)
        .padding(EdgeInsets::horizontal(20))
        .frame(320, 80);
  }

 private:
  const NoticeQueue& notices_;
  ui::Color accent_;
  const Screens& screens_;
};

}  // namespace brim
