#pragma once
// The tab button of the pet shared with the partner: present only while a
// partner shares a pet home, with a dot when the home wants attention.
#include "friends/FriendBridge.h"
#include "island/state/IslandState.h"
#include "ui/View.h"

#include <optional>

namespace brim {

// The pet home's unread partner messages or sickness call for a look.
enum class PetAttention { none, wanted };

class NuveloTabButton {
 public:
  NuveloTabButton(IslandState& island, const FriendBridge& bridge, PetAttention attention = PetAttention::none)
      : island_(island), bridge_(bridge), attention_(attention) {}

  bool present() const { return bridge_.tavoli->has_value() && bridge_.tavoliFoyer->has_value(); }
  ui::View body() const;

  static PetAttention attention(int motsNonLus, std::optional<bool> malade) {
    return motsNonLus > 0 || malade.value_or(false) ? PetAttention::wanted : PetAttention::none;
  }
  static constexpr ui::Color kDot = ui::Color::rgb(1.0, 0.55, 0.65);

 private:
  IslandState& island_;
  const FriendBridge& bridge_;
  PetAttention attention_;
};

}  // namespace brim
