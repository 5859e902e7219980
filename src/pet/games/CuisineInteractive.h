#pragma once
// The kitchen mini-game: a stove and a pot on a floating stage, a stir button
// and a shelf of pantry jars. Drag a jar into the pot's mouth, or click it,
// to add one portion (at most 3); click an ingredient in the pot to take it
// out; "🥄 Touiller" stirs for 1.1 s and then calls `cuisiner`.
//
// The pot belongs to the caller and is read and written through `marmite`;
// the kitchen owns only view state (`CuisineEtat`). Locations are in its own
// space "cuisine" (top-left origin, y down, points). Fall and stir ages are
// measured on the monotonic clock; the wall date `t` drives periodic motion.
//
// Index: values and view state; geometry; rules; poses (read by the drawing
// and by tests); the view (CuisineVue.cpp). Main thread only.
#include "base/Geometry.h"
#include "pet/games/Indice.h"
#include "ui/Color.h"
#include "ui/View.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brim {

// One pantry jar: `n` is how many more may go into the pot.
struct IngredientDispo {
  std::string id, emoji, nom;
  int n = 0;
  bool operator==(const IngredientDispo&) const = default;
};

// A two-way binding to the caller's list of ingredient ids in the pot.
struct MarmiteLiaison {
  std::function<std::vector<std::string>()> lire;
  std::function<void(std::vector<std::string>)> ecrire;
};

// One ingredient falling into pot slot `index`; `debut` on the monotonic clock.
struct Chute {
  int index = 0;
  Point depart;
  double debut = 0;
  bool operator==(const Chute&) const = default;
};

struct CuisineEtat {
  std::optional<std::string> tenu;
  Point pointeur;
  bool auDessus = false;
  std::vector<Chute> chutes;
  std::optional<double> touille;  // when the stir began, monotonic seconds
  Indice indice;  // `message` and `messageTache`
  std::function<void()> redessiner;
};

class CuisineInteractive {
 public:
  CuisineInteractive(std::vector<IngredientDispo> ingredients, MarmiteLiaison marmite, std::function<std::string(const std::string&)> emoji,
                     double width, double height, std::function<void()> cuisiner);

  static constexpr const char* espace = "cuisine";
  static constexpr int kPlein = 3;
  static constexpr double kTouille = 1.1;

  // Geometry, from the current size.
  double etagere() const;
  double scene() const { return width_ - etagere(); }
  double iw() const;
  Point centre() const { return {0.5 * scene(), 0.62 * height_}; }
  double pw() const { return 0.33 * iw(); }
  Point bord() const;
  bool dansLaMarmite(Point p) const;

  // Rules; `now` is monotonic seconds. `ajouter` also checks that the jar is
  // still free against the pot as it is now (see jarreLibre).
  void ajouter(CuisineEtat& e, const std::string& id, Point depuis, double now) const;
  void retirer(CuisineEtat& e, int i) const;
  // A click on the stir button. `etat` is held weakly by the stir: once it
  // is gone, the stir still calls `cuisiner` but touches nothing else.
  void touiller(const std::shared_ptr<CuisineEtat>& e, double now) const;
  // A jar click or drop (`n` checked at the moment of writing).
  void deposer(CuisineEtat& e, const IngredientDispo& jarre, Point depuis, double now) const;
  void glisser(CuisineEtat& e, const IngredientDispo& jarre, Point location) const;
  void lacher(CuisineEtat& e, const IngredientDispo& jarre, Point location, double now) const;
  // How many more of the jar may go in: its `n` less what was added since
  // the jars were counted.
  int jarreLibre(const IngredientDispo& jarre) const;

  // Poses.
  static ui::Color couleurLiquide(std::size_t n);
  struct Etagere {
    int cols = 1, rows = 1;
    double cote = 40;
    double tuile = 40;  // a tile's width: narrowed to keep clear of its neighbours
    Rect cellule(int k) const;  // within the strip's frame origin
    Rect bande;                 // the strip, in "cuisine" space
  };
  Etagere etagereVue() const;
  // Slot i's resting point (φ the stir angle, `remue` while stirring).
  Point repos(int i, double t, double phi, bool remue) const;
  struct PoseCuillere {
    Point centre;
    double angle = 0;   // degrees, clockwise
    Point basDuManche;  // the spoon's lower end
    bool devant = false;
    Size taille;
  };
  PoseCuillere cuillere(double phi) const;
  // φ: 9 × the stir's age while it runs, else 0.7.
  static double angleTouille(const CuisineEtat& e, double now);
  struct PoseIngredient {
    Point centre;
    double angle = 0;  // degrees
    double age = 9;    // fall age
  };
  PoseIngredient ingredient(const CuisineEtat& e, int i, double t, double now) const;

  // A still picture: the flames, steam and bobbing drawn at this moment
  // instead of the clock's, so the same kitchen always gives the same pixels.
  CuisineInteractive fixe(WallTime moment) const {
    CuisineInteractive c = *this;
    c.fixe_ = moment;
    return c;
  }

  // Keeps the hint's capsule under the top `hauteur` points of the kitchen,
  // where the caller lays a piece of its own over the corner.
  CuisineInteractive indiceSous(double hauteur) const {
    CuisineInteractive c = *this;
    c.indiceSous_ = hauteur;
    return c;
  }

  ui::View body() const;

 private:
  std::optional<WallTime> fixe_;
  double indiceSous_ = 0;
  std::vector<IngredientDispo> ingredients_;
  MarmiteLiaison marmite_;
  std::vector<std::string> compte_;  // the pot when the jars were counted
  std::function<std::string(const std::string&)> emoji_;
  double width_, height_;
  std::function<void()> cuisiner_;
};

}  // namespace brim
