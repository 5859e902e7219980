// The image mode's model side: load the files into the shared model,
// frozen, and hand it to the pictures.
#include "pet/model/NuveloFoyer.h"
#include "pet/model/NuveloJson.h"
#include "pet/model/SettingsFriendsLink.h"

#include <chrono>
#include <filesystem>
#include <system_error>

namespace brim {
namespace {

NuveloFoyer::Images& images() {
  static auto* hook = new NuveloFoyer::Images();
  return *hook;
}

}  // namespace

void NuveloFoyer::setImages(Images hook) { images() = std::move(hook); }

void NuveloFoyer::loadPreview(const std::string& etatOctets, const std::string& jeuOctets, WallTime maintenant) {
  // Never a read, a gesture or a poll from here.
  timer_.cancel();
  if (auto j = NuveloJeu::decodeText(jeuOctets)) jeu = std::move(*j);
  auto v = NuveloJson::parse(etatOctets);
  if (!v || !v->is_object()) return;
  const Json* valeur = &*v;
  if (auto it = v->find("etat"); it != v->end()) valeur = &*it;
  auto e = NuveloEtat::decode(*valeur);
  if (!e) return;
  if (e->maintenant) decalage = *e->maintenant / 1000 - std::chrono::duration<double>(maintenant.time_since_epoch()).count();
  confirme_ = *e;
  etat = std::move(*e);
}

void NuveloFoyer::apercu(const std::string& etat, const std::string& jeu, const std::string& dossier,
                         UserDefaults& defaults, HttpClient& http) {
  // The stored settings are read as they are and never written back; the
  // link reads the partner from them and reaches no relay.
  defaults.setWritesToMemoryOnly(true);
  std::shared_ptr<NuveloFoyer> modele = create(std::make_shared<SettingsFriendsLink>(defaults), defaults, http);
  NuveloFoyer& m = *modele;
  const WallTime maintenant = std::chrono::time_point_cast<WallTime::duration>(std::chrono::system_clock::now());
  m.loadPreview(etat, jeu, maintenant);
  std::error_code ec;
  std::filesystem::create_directories(dossier, ec);  // failures are not reported
  if (images()) images()(m, dossier, maintenant);
}

}  // namespace brim
