/*
 * Throws short-lived waves of emoji over a host view whenever a trigger value changes. The
 * overlay's component keeps the waves between builds; a build that sees a new trigger adds one
 * with freshly drawn targets, then queues its launch and its removal. Each wave is first drawn at
 * its start pose, and its flag then switches it to the targets, which gives the animations two
 * states to run between. Waves may overlap, so the queued items find theirs by id.
 */
#include "pet/panel/Gerbe.h"

#include "base/MainQueue.h"
#include "base/WeakPtr.h"
#include "ui/ViewHost.h"

#include <memory>
#include <numbers>
#include <optional>
#include <random>
#include <vector>

namespace brim {

using namespace ui;

namespace {

struct Vague {
  std::uint64_t id = 0;
  std::string emoji;
  std::array<Gerbe::Particule, Gerbe::kParticules> points;
  bool parti = false;
};

// The waves in flight of one burst, kept with its host's place in the tree.
class Vol {
 public:
  std::vector<Vague> vagues;
  // Empty until the first build has recorded a value, which tells a first showing from a change.
  std::optional<std::int64_t> vu;  // the trigger's value at the last build
  std::uint64_t prochain = 1;
  WeakPtrFactory<Vol> weak{this};
};

// The clamp keeps a draw outside 0 to 1 within the bounds. A draw of 0.25 between -38 and 38 gives
// -38 + 76 × 0.25 = -19.
double entre(const Hasard& h, double a, double b) { return a + (b - a) * std::clamp(h(), 0.0, 1.0); }

View eclats(const Vague& v, double taille) {
  std::vector<View> textes;
  textes.reserve(Gerbe::kParticules);
  const TextStyle style{Font::system(taille), Color::white()};
  for (const Gerbe::Particule& p : v.points) {
    const double deg = v.parti ? p.r : 0;
    textes.push_back(Text(v.emoji, style)
                         .fixedSize()
                         .scaleEffect(v.parti ? p.s : 0.3)
                         .rotationEffect(deg * std::numbers::pi / 180)
                         .offset(v.parti ? p.x : 0, v.parti ? p.y : 0)
                         .animation(Animation::springy(0.55, 0.7), v.parti)
                         .opacity(v.parti ? 0 : 1)
                         .animation(Animation::easeIn(0.8), v.parti)
                         .tag("gerbe.eclat"));
  }
  // An id per wave keeps the remaining ones distinct when an earlier wave is erased from the list.
  return ZStack(std::move(textes)).id("vague" + std::to_string(v.id));
}

}  // namespace

Hasard hasardSysteme() {
  // Held by shared pointer so that copies of the returned function advance one generator instead
  // of repeating the same draws.
  auto gen = std::make_shared<std::mt19937_64>(std::random_device{}());
  return [gen] { return std::uniform_real_distribution<double>(0.0, 1.0)(*gen); };
}

std::array<Gerbe::Particule, Gerbe::kParticules> Gerbe::tirer(const Hasard& hasard) {
  std::array<Particule, kParticules> out;
  // Four draws per particle, in the order x, y, r, s; a scripted source of draws depends on that
  // order.
  for (Particule& p : out) {
    p.x = entre(hasard, -38, 38);
    p.y = entre(hasard, -62, -24);
    p.r = entre(hasard, -50, 50);
    p.s = entre(hasard, 0.75, 1.15);
  }
  return out;
}

View Gerbe::sur(View hote) const {
  Gerbe g = *this;
  if (!g.hasard) g.hasard = hasardSysteme();
  View couche = Component([g](BuildContext& ctx) {
    auto& slot = ctx.state<std::shared_ptr<Vol>>("gerbe");
    if (!slot) slot = std::make_shared<Vol>();
    Vol& vol = *slot;
    // Compares for difference, not growth: going from 1 to 4 throws one wave, and so does going
    // back down.
    if (vol.vu && *vol.vu != g.declencheur) {
      const std::uint64_t id = vol.prochain++;
      vol.vagues.push_back({id, g.emoji, tirer(g.hasard)});
      // The host is reached only while the burst's state lives, and that
      // state lives inside the host.
      MainQueue::main().post(weakly(vol.weak.get(), [id, ctx](Vol& v) mutable {
        // Searched by id, since the list may have grown or shrunk since the post and a kept
        // reference could dangle.
        for (Vague& w : v.vagues)
          if (w.id == id) w.parti = true;
        ctx.invalidate();
      }));
      MainQueue::main()
          .after(Seconds(kVie), weakly(vol.weak.get(), [id, ctx](Vol& v) mutable {
                   std::erase_if(v.vagues, [id](const Vague& w) { return w.id == id; });
                   ctx.invalidate();
                 }))
          .detach();
    }
    // Recorded on every build, so the rebuilds these items ask for throw nothing more.
    vol.vu = g.declencheur;
    std::vector<View> vagues;
    vagues.reserve(vol.vagues.size());
    for (const Vague& v : vol.vagues) vagues.push_back(eclats(v, g.taille));
    return ZStack(std::move(vagues));
  });
  return hote.overlay(couche.allowsHitTesting(false));
}

}  // namespace brim
