#pragma once
// The friends panel, a narrow column of the idle home: the connection dot
// and the own friend code, the name editor, pending requests and
// invitations one at a time (a partner request first), the add field, the
// channel's status line and the friend list with its party and cast
// invitations. A value over the island's inputs; its view state lives in
// FriendsPanelState, its fields in the island's TextFields.
//
// Main thread only.
#include "friends/FriendBridge.h"
#include "island/state/IslandState.h"
#include "island/views/FriendsPanelState.h"
#include "party/CastBridge.h"
#include "party/PartyBridge.h"
#include "ui/TextFields.h"
#include "ui/View.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brim {

class FriendsPanel {
 public:
  struct Inputs {
    FriendBridge& friendBridge;
    std::shared_ptr<FriendsPanelState> state;
    ui::TextFields& fields;
    ui::Color accent;
    IslandState& island;
    CastBridge& castBridge;
    // The party bridge, made on first use.
    std::function<PartyBridge&()> partyBridge;
  };

  explicit FriendsPanel(Inputs inputs) : in_(std::move(inputs)) {}

  // The status line's lines before it is cut.
  static constexpr int kStatusLines = 3;

  // The island passes compact = true.
  ui::View body(bool compact) const;

  // The row of one pending request or invitation.
  ui::View invitation(const std::string& text, const std::string& ok, double fs, std::function<void()> yes,
                      std::function<void()> no) const;
  // Saves the typed display name (trimmed; a blank one changes nothing).
  void saveFriendName() const;
  // Sends a friend request for the typed code, as typed.
  void addFriendCode() const;

 private:
  ui::View header() const;
  // The content under the header: children of the panel's own stack.
  std::vector<ui::View> content(double fs, double listSpacing) const;
  ui::View nameEditor() const;
  ui::View addRow() const;
  ui::View friendRow(const FriendBridge::Friend& f) const;
  // A pending item, first by kind, or none.
  std::optional<ui::View> pending(double fs) const;
  // The field bound to the panel's text buffer.
  ui::View boundField(const std::string& id, const ui::TextFieldStyle& style, std::function<void()> submit) const;
  void inviteToParty(const FriendBridge::Friend& f) const;
  void inviteToCast(const FriendBridge::Friend& f) const;

  Inputs in_;
};

}  // namespace brim
