#pragma once
// The pet home shared with the partner, one per process. Main thread only.
#include "base/Published.h"

#include <functional>
#include <string>
#include <vector>

namespace brim {

class NuveloFoyer : public ObservableObject {
 public:
  static NuveloFoyer& shared();

  std::function<void(const std::string& titre, const std::string& corps)> onNotice;

  // (Re)starts the synchronisation with the pet service.
  void demarrer() { ++demarrages; }
  // Re-reads the state when the last read is more than 20 s old.
  void relireSiVieux() { ++relecturesDemandees; }
  int demarrages = 0;
  int relecturesDemandees = 0;

  // The two command-line modes; each returns the process exit status.
  static int apercu(const std::string& etat, const std::string& jeu, const std::string& dossier);
  static int essai();

 private:
  NuveloFoyer() = default;
};

}  // namespace brim
