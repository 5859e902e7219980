#pragma once
// The friends channel as the tests drive it: partner and token set by the
// test, the partner's change signal fired by hand, signals sent recorded.
#include "pet/model/NuveloLien.h"

#include <vector>

namespace brim {

class LienFactice final : public NuveloLien {
 public:
  Published<std::optional<Partenaire>> partenaire;
  Published<std::optional<std::string>> token;
  std::function<void(const std::string&)> onMaj;
  std::vector<std::string> signaux;

  std::optional<Partenaire> tavoli() const override { return partenaire.get(); }
  std::optional<std::string> tavoliFoyer() const override { return token.get(); }
  Subscription sinkTavoli(std::function<void(const std::optional<Partenaire>&)> fn) override {
    return partenaire.sink(std::move(fn));
  }
  Subscription sinkTavoliFoyer(std::function<void(const std::optional<std::string>&)> fn) override {
    return token.sink(std::move(fn));
  }
  void setOnNuveloMaj(std::function<void(const std::string&)> fn) override { onMaj = std::move(fn); }
  void signalerMaj(const std::string& quoi) override { signaux.push_back(quoi); }
};

}  // namespace brim
