#pragma once
// The garden mini-game: six planter boxes in two rows on a floating stage, a
// row of seed packets along the bottom band and a watering can. Drag a packet
// onto an empty box (or click a packet, then the box) to plant, drag the can
// over a planted box to water it, click a ripe box to harvest it.
//
// The garden owns only view state (`JardinEtat`); it never edits `cases`. It
// reports each gesture through `planter`, `arroser` or `recolter` and answers
// a refused one with a hint. The host builds it again with new boxes later.
//
// Every location it reads is in its own space "jardin": origin at the frame's
// top-left corner, y down, points. Effect ages are measured on the monotonic
// clock (`now`); the wall date `t` (seconds since 2001) drives periodic motion
// only, so a wall clock set back neither freezes nor hides an effect.
//
// Index: values and view state; geometry; gestures and rules; what a frame
// shows (poses, read by the drawing and by tests); the view. Main thread only.
#include "base/Geometry.h"
#include "pet/games/Indice.h"
#include "ui/Color.h"
#include "ui/View.h"

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace brim {

// One planter box as the host shows it.
struct CaseJardin {
  std::string emoji;
  double pousse = 0;  // 0…1
  bool arrosee = false;
  bool prete = false;
  std::string reste;  // growth time left as shown, may be empty
  bool operator==(const CaseJardin&) const = default;
};

// One seed packet; `id` is what `planter` reports.
struct Graine {
  std::string id, emoji, duree;
  bool operator==(const Graine&) const = default;
};

// The tool being dragged: a seed packet (with its seed id) or the can.
struct Outil {
  enum class Kind { graine, arrosoir };
  Kind kind = Kind::arrosoir;
  std::string id;
  static Outil graine(std::string id) { return {Kind::graine, std::move(id)}; }
  static Outil arrosoir() { return {}; }
  bool operator==(const Outil& o) const { return kind == o.kind && (kind == Kind::arrosoir || id == o.id); }
};

// The latest gesture on one box, kept for its animation. `debut` is on the
// monotonic clock, in seconds.
struct Effet {
  std::string quoi, emoji;
  double debut = 0;
  bool operator==(const Effet&) const = default;
};

// The garden's view state: made when the garden first shows, kept across
// rebuilds with new inputs, gone with the garden.
struct JardinEtat {
  std::optional<Outil> outil;
  Point pointeur;
  std::optional<int> cible;
  std::optional<int> dessus;
  std::optional<std::string> choisie;
  std::map<int, Effet> effets;
  Indice indice;  // `message` and `messageTache`
};

class JardinInteractif {
 public:
  using Planter = std::function<void(int, const std::string&)>;
  using Arroser = std::function<void(int)>;
  using Recolter = std::function<void(int)>;

  JardinInteractif(std::vector<std::optional<CaseJardin>> cases, std::vector<Graine> graines, double width, double height,
                   Planter planter, Arroser arroser, Recolter recolter, std::optional<int> apercuArrosoir = std::nullopt);

  static constexpr const char* espace = "jardin";
  static constexpr int kBacs = 6;

  // Geometry, in the "jardin" space, from the current size.
  struct Bac {
    Point p;   // centre
    double w;  // width
  };
  double bas() const { return 38; }
  double aire() const { return height_ - bas(); }
  double iw() const;
  Point centre() const;
  double ry() const { return 0.18 * iw(); }
  double canTaille() const { return 0.17 * iw(); }
  Point maisonArrosoir() const;
  Bac bac(int i) const;
  // The box whose hit ellipse holds the point (strictly), nearest first,
  // the lower index on a tie; all six boxes, whatever `cases` holds.
  std::optional<int> bacSous(Point point) const;
  // The spout of a can drawn at `point` and tilted by `angle` degrees.
  Point bec(Point point, double angle) const;
  const CaseJardin* caseDe(int i) const;

  // Gestures and rules, on the view state; `now` is monotonic seconds.
  void survol(JardinEtat& e, std::optional<Point> location) const;
  void toucher(JardinEtat& e, Point point, double now) const;
  void planterBac(JardinEtat& e, int i, const Graine& g, double now) const;
  void arroserBac(JardinEtat& e, int i, double now) const;
  void clicSachet(JardinEtat& e, const std::string& id) const;
  void glisseSachet(JardinEtat& e, const std::string& id, Point location) const;
  // Ends a packet drag: returns the box the drop goes to (the last target).
  std::optional<int> finSachet(JardinEtat& e) const;
  void glisseArrosoir(JardinEtat& e, Point location) const;
  std::optional<int> finArrosoir(JardinEtat& e) const;
  // Whether releasing the dragged tool on box i would be accepted.
  bool depotValide(const JardinEtat& e, int i) const;
  const Graine* graine(const std::string& id) const;

  // What a frame shows of box i.
  enum class Pousse { rien, recolte, semis, pousse, plante };
  struct PoseBac {
    Point p;
    double w = 0;
    Rect cadre;       // 1.3 w × 1.2 w around the centre, 3 points up when raised
    bool leve = false;
    std::optional<ui::Color> halo;
    double mouille = 0;
    Pousse quoi = Pousse::rien;
    std::string emoji;
    double croissance = 0;  // PlanteDessin's growth
    double s = 0;           // the plant's square
    Point plante;           // centre of what grows (seed disc, plant square or flying crop)
    double angle = 0;       // flying crop, degrees
    double echelle = 1;     // flying crop, about the box centre
    double opacite = 1;     // flying crop
    bool scintille = false; // a ripe plant's twinkle
    std::optional<double> pluie;  // the rain's fading factor
    std::string label;
    bool labelIndice = false;  // the hover hint of an empty box
    double labelTaille = 0;
    double labelOpacite = 1;
    Point labelCentre;
    double age = 99;
    double etincellesT0 = 0.8;
    Point etincelles;  // the burst's centre
  };
  PoseBac poseBac(const JardinEtat& e, int i, double t, double now) const;

  struct PoseArrosoir {
    bool enUsage = false;
    std::optional<int> cible;
    bool verse = false;
    double inclinaison = 0;  // degrees
    double echelle = 1;
    Point position;
  };
  PoseArrosoir poseArrosoir(const JardinEtat& e, double t) const;

  // How far a ripe plant in a box of width w hops up at time t.
  static double saut(double w, double t);
  // The rain drop k (0…8) over a box of width w centred at p.
  static Rect goutteDePluie(Point p, double w, int k, double t);
  static double opaciteDePluie(int k, double t, double f);

  // A still picture: the garden drawn at this moment instead of the
  // clock's, so the same garden always gives the same pixels.
  JardinInteractif fixe(WallTime moment) const {
    JardinInteractif j = *this;
    j.fixe_ = moment;
    return j;
  }

  ui::View body() const;

 private:
  // Seconds until the garden must be built again, none while only its
  // plants move (they move by themselves) or nothing does.
  std::optional<double> prochaineImage(const JardinEtat& e, const std::array<PoseBac, kBacs>& bacs) const;
  // The interval at which the plants at rest move by about a device pixel,
  // none while no plant moves.
  std::optional<double> cadence(const std::array<PoseBac, kBacs>& bacs, double scale) const;

  std::optional<WallTime> fixe_;
  std::vector<std::optional<CaseJardin>> cases_;
  std::vector<Graine> graines_;
  double width_, height_;
  Planter planter_;
  Arroser arroser_;
  Recolter recolter_;
  std::optional<int> apercuArrosoir_;
};

}  // namespace brim
