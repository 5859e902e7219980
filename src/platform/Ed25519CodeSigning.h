#pragma once
// Bundle signatures with Ed25519 (OpenSSL 3) over a JSON manifest of SHA-256
// digests; see CodeSigning.h for the layout. Any thread.
#include "platform/CodeSigning.h"

#include <optional>
#include <string>

namespace brim {

class Ed25519CodeSigning final : public CodeSigning {
 public:
  static constexpr const char* kFolder = "Contents/_CodeSignature";
  static constexpr const char* kManifest = "Contents/_CodeSignature/CodeResources";
  static constexpr const char* kSignature = "Contents/_CodeSignature/CodeResources.sig";
  static constexpr const char* kPublicKey = "Contents/_CodeSignature/signer.pub";

  // What a valid signature vouches for.
  struct Signer {
    std::string identifier;
    std::string version;
    std::string publicKey;  // the raw 32 key bytes
  };

  bool satisfiesRequirement(const std::string& bundle, const std::string& runningBundle,
                            const std::string& identifier) const override;

  // The bundle's signer when its signature is valid, none otherwise.
  static std::optional<Signer> verify(const std::string& bundle);

  // Signs a bundle with an Ed25519 private key (PEM file), replacing any
  // earlier signature. Returns an empty text on success, else what failed.
  static std::string sign(const std::string& bundle, const std::string& privateKeyPemPath,
                          const std::string& identifier, const std::string& version);
};

}  // namespace brim
