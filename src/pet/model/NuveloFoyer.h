#pragma once
// The pet home model: the virtual pet shared with one partner, kept in step
// with the pet service.
//
// It holds the last state the service confirmed, the user's gestures that
// have no reply yet, and the displayed state `etat` (the confirmed one with
// the prediction of every waiting gesture applied). It reads the state when
// synchronisation starts or the home token changes, every 180 s, when asked
// (relire, relireSiVieux) and when the partner signals a change; gestures
// are sent strictly one after another and each reply is reconciled.
//
// Sections: NuveloFoyer.cpp (creation, synchronisation, replies, service
// API), NuveloFoyerGestes.cpp (gesture queue, scenes, toasts),
// NuveloEssai.cpp (the self-check command).
//
// Main thread only. Work that runs later holds the model weakly, except
// the tasks of demarrer and relireSiVieux and the send chain, which keep it
// until they end.
#include "base/MainQueue.h"
#include "base/Published.h"
#include "base/Task.h"
#include "base/UserDefaults.h"
#include "pet/model/NuveloEtat.h"
#include "pet/model/NuveloJeu.h"
#include "pet/model/FriendsLink.h"
#include "platform/SecretStore.h"
#include "pet/model/NuveloScene.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace brim {

class GlibMainQueue;
class HttpClient;

class NuveloFoyer : public ObservableObject, public std::enable_shared_from_this<NuveloFoyer> {
 public:
  using Json = nlohmann::json;

  static constexpr const char* kEtat = "VeyNuveloEtat";
  static constexpr const char* kJeu = "VeyNuveloJeu";
  static constexpr Seconds kPeriode{180};
  // A service clock further ahead of ours than this never becomes the
  // staleness mark.
  static constexpr double kAvanceMax = 24 * 3600;
  static constexpr Seconds kVieux{20};

  enum class Haptique { generique, niveau };

  // A model over its link and settings.
  // http carries the service's requests; it outlives the model and its tasks.
  static std::shared_ptr<NuveloFoyer> create(std::shared_ptr<FriendsLink> link, UserDefaults& defaults,
                                             HttpClient& http);
  ~NuveloFoyer();

  // Published state.
  Published<std::optional<NuveloEtat>> etat{this, std::nullopt};
  Published<std::optional<NuveloJeu>> jeu{this, std::nullopt};
  Published<std::optional<std::string>> flash{this, std::nullopt};
  Published<bool> flashErreur{this, false};
  Published<std::int64_t> bond{this, 0};
  Published<std::optional<NuveloScene>> scene{this, std::nullopt};
  Published<NuveloEclat> eclat{this, NuveloEclat{}};

  // Service clock minus local clock, in seconds.
  double decalage = 0;
  // Set by the application model: files an island notice (title, body).
  std::function<void(const std::string&, const std::string&)> onNotice;
  // A haptic pattern to play now (a tap per gesture, another on a level change).
  std::function<void(Haptique)> onHaptique;

  bool occupe() const;
  bool actif() const;
  std::string nomSolvie() const;
  std::int64_t motsNonLus() const;

  void demarrer();
  Task<void> relire();
  void relireSiVieux();
  void geste(std::string type);  // with an empty extra
  void geste(std::string type, Json extra);
  void marquerLus();

  // The last confirmed state, and the most recent send task (the self-check
  // waits on it).
  const std::optional<NuveloEtat>& confirme() const { return confirme_; }
  Task<void> file() const { return file_; }

  // The self-check command: returns the exit status. Runs loop until it
  // ends. defaults: the stored settings, read and never written back;
  // secrets: where the home token is read (never written).
  static int essai(UserDefaults& defaults, HttpClient& http, GlibMainQueue& loop,
                   std::shared_ptr<SecretStore> secrets = nullptr);
  // The image mode: the pet panel's pictures of a state and a catalogue file
  // into a folder. The model is loaded and the folder made here; the
  // pictures come from the hook the program installs (the pet panel's), with
  // the moment the clock was frozen at. Stored settings are read, never
  // written, and nothing is sent to the service or the partner.
  using Images = std::function<void(NuveloFoyer& m, const std::string& dossier, WallTime maintenant)>;
  static void setImages(Images images);
  // defaults: the stored settings, read and never written back.
  static void apercu(const std::string& etat, const std::string& jeu, const std::string& dossier,
                     UserDefaults& defaults, HttpClient& http);
  // Loads a state file (a service reply or a bare state) and a catalogue
  // into this model as the image mode does, at a frozen time.
  void loadPreview(const std::string& etat, const std::string& jeu, WallTime maintenant);
  // The self-check itself, on the current main queue over this model.
  static Task<bool> selfCheck(std::shared_ptr<NuveloFoyer> m);

 private:
  // A gesture waiting for its reply (NuveloFoyerGeste.h: it holds a JSON
  // value, and this header reaches every pet view).
  struct Geste;

  NuveloFoyer(std::shared_ptr<FriendsLink> link, UserDefaults& defaults, HttpClient& http);
  void wire();

  // Synchronisation and replies (NuveloFoyer.cpp).
  static Task<void> rereadTask(std::shared_ptr<NuveloFoyer> m);
  static Task<void> startup(std::shared_ptr<NuveloFoyer> m);
  static Task<void> chargerJeu(std::shared_ptr<NuveloFoyer> m);
  static Task<std::optional<Json>> requete(std::shared_ptr<NuveloFoyer> m, std::string chemin, std::optional<Json> corps);
  void appliquer(const Json& reponse);
  void recalculer();
  void annoncer(const NuveloEtat& e);
  double serviceNowMs() const;

  // Gestures, scenes and toasts (NuveloFoyerGestes.cpp).
  static Task<void> chain(std::weak_ptr<NuveloFoyer> w, Task<void> precedent, Geste g);
  static Task<void> envoyer(std::shared_ptr<NuveloFoyer> m, Geste g);
  void jouerScene(const std::string& type, const Json& extra);
  void arreterScene();
  void montrer(std::optional<std::string> texte, bool erreur);
  void haptique(Haptique h);

  std::shared_ptr<FriendsLink> link_;
  UserDefaults& defaults_;
  HttpClient& http_;
  Timer timer_;
  Timer flashWork_;
  Timer sceneWork_;
  std::vector<Subscription> sinks_;
  std::optional<NuveloEtat> confirme_;
  Published<std::vector<Geste>> attente_;  // set up in the constructor, where Geste is complete
  std::int64_t prochainId_ = 0;
  Task<void> file_;
  double dernierServeur_ = 0;  // the newest service time applied; demarrer() forgets it
  std::optional<Seconds> derniereLecture_;  // none: the distant past
  // Unread ids covered by a "lu" that failed or was refused: marquerLus
  // leaves them alone until a new one arrives or a gesture is accepted.
  std::set<std::string> failedMarkRead_;
};

}  // namespace brim
