// brimlet-sign BUNDLE KEY
//
// Signs an application bundle with an Ed25519 private key in PEM form
// (made with `openssl genpkey -algorithm ed25519 -out KEY`). The identifier
// and version come from the bundle's Contents/Info.plist; any earlier
// signature is replaced. Exits with 0 on success, 1 on failure, 2 on misuse.
#include "updater/Bundle.h"
#include "platform/Ed25519CodeSigning.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: brimlet-sign BUNDLE KEY\n");
    return 2;
  }
  std::string bundle = argv[1];
  auto info = brim::Bundle::read(bundle);
  if (!info || !info->identifier || !info->version) {
    std::fprintf(stderr, "brimlet-sign: %s has no readable Contents/Info.plist with an identifier and a version\n",
                 bundle.c_str());
    return 1;
  }
  std::string error = brim::Ed25519CodeSigning::sign(bundle, argv[2], *info->identifier, *info->version);
  if (!error.empty()) {
    std::fprintf(stderr, "brimlet-sign: %s\n", error.c_str());
    return 1;
  }
  std::printf("signed %s (%s %s)\n", bundle.c_str(), info->identifier->c_str(), info->version->c_str());
  return 0;
}
