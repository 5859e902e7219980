/*
 * Turns a state snapshot into the island's size by a table: the theater first, then the collapsed
 * forms, then one size per expanded view.
 */
#include "island/state/Island.h"

namespace brim {

Size Island::shapeSize(const State& s) {
  if (s.theater && s.view == AppView::cast) return s.theaterSize;
  if (!s.expanded) {
    // A banner outranks the overlay but makes room for it: with a notch 32 high it is 90 tall, or
    // 118 while hud is set.
    if (s.view == AppView::notification && s.notifBanner) return {bannerW, s.notchH + bannerH + (s.hud ? 28 : 0)};
    if (s.hud) return {s.notchW, s.notchH + 30};
    if (s.playing || s.badge) return {s.notchW + 56, s.notchH};
    return {s.notchW, s.notchH};
  }
  bool p = s.player.value_or(s.playing);
  switch (s.view) {
    case AppView::home:
    case AppView::notification: return {480, p ? 168.0 : 160.0};
    case AppView::drop: return {480, 210};
    case AppView::cast:
    case AppView::party: return {480, s.vh};
    case AppView::dashboard: return {480, 272};
    case AppView::choice: return {380, 160};
    case AppView::onboarding: return {480, 480};
    case AppView::nuvelo: return {480, 352};
  }
  return {s.notchW, s.notchH};
}

Rect Island::homeRect(const Rect& frame) { return {frame.midX() - 240, frame.maxY() - 185, 480, 185}; }

}  // namespace brim
