#pragma once
// The idle home: the mascot with its greeting and love taps, the two newest
// notices, the friends panel and the update banner; while a file is
// dragged over the island, the drop prompt instead. A plain value.
// Main thread only.
#include "island/kit/Mood.h"
#include "island/views/NoticeList.h"
#include "platform/Screens.h"
#include "ui/View.h"

#include <functional>
#include <optional>
#include <string>

namespace brim {

class IdleHome {
 public:
  struct Inputs {
    Mood mood = Mood::idle;
    ui::Color accent;
    bool waving = false;
    std::string greeting;
    std::optional<std::string> loveText;
    bool dropHover = false;
    std::optional<std::string> updateVersion;  // a newer release to install
    bool isUpdating = false;
    std::function<void()> mascotTapped;
    std::function<void()> installUpdate;
    // The friends panel (the island's), in its 120-point column.
    ui::View friendsPanel = ui::EmptyView();
  };

  // notices: the list the newest rows come from.
  IdleHome(Inputs inputs, const NoticeList& notices, const Screens& screens)
      : in_(std::move(inputs)), notices_(notices), screens_(screens) {}

  ui::View body() const;

 private:
  // The friends panel's column.
  ui::View friendsColumn() const;
  // The banner offering a newer release, or nothing.
  ui::View updateBanner() const;

  Inputs in_;
  const NoticeList& notices_;
  const Screens& screens_;
};

}  // namespace brim
