// A stand-in for brimlet's entry point in the self-check tests: runs the
// pet self-check as the program does for "essai-nuvelo".
#include "base/GlibMainQueue.h"
#include "base/Http.h"
#include "base/UserDefaults.h"
#include "pet/model/NuveloFoyer.h"
#include "platform/SecretStore.h"

#include <string>
#include <vector>

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  if (args.size() > 1 && args[1] == "essai-nuvelo")
    return brim::NuveloFoyer::essai(
        brim::UserDefaults::standard(), brim::HttpClient::shared(), brim::GlibMainQueue::shared(),
        brim::DesktopSecretStore::create(brim::UserDefaults::standardFolder(), brim::DesktopSecretStore::Access::readOnly));
  return 2;
}
