#pragma once
// The tab button of the pet shared with the partner: present only while a
// partner shares a pet home, with a dot when the home wants attention.
#include "app/AppModel.h"
#include "friends/FriendBridge.h"
#include "ui/View.h"

#include <optional>

namespace brim {

class NuveloTabButton {
 public:
  // attention: the pet home's unread partner messages or sickness, as
  // attention(motsNonLus, malade) reads them.
  NuveloTabButton(AppModel& model, bool attention = false, FriendBridge& bridge = FriendBridge::shared())
      : model_(model), bridge_(bridge), attention_(attention) {}

  bool present() const { return bridge_.tavoli->has_value() && bridge_.tavoliFoyer->has_value(); }
  ui::View body() const;

  static bool attention(int motsNonLus, std::optional<bool> malade) { return motsNonLus > 0 || malade.value_or(false); }
  static constexpr ui::Color kDot = ui::Color::rgb(1.0, 0.55, 0.65);

 private:
  AppModel& model_;
  FriendBridge& bridge_;
  bool attention_;
};

}  // namespace brim
