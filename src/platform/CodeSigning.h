#pragma once
// Code signatures of application bundles.
//
// A bundle carries its signature in Contents/_CodeSignature: "CodeResources"
// (a JSON manifest: identifier, version, the SHA-256 of every other file,
// which of those files are executable (their owner's execute bit) and the
// target of every symbolic link), "CodeResources.sig" (the Ed25519 signature
// of the manifest's bytes) and "signer.pub" (the signer's public key, PEM).
// A signature is valid when it verifies with that key and the bundle holds
// exactly the files and links of the manifest, unchanged, executable where
// it says and nowhere else. A manifest without the list of executables (as
// signed before files' modes were covered) is not valid.
//
// Any thread: implementations keep no mutable state.
#include <optional>
#include <string>
#include <vector>

namespace brim {

class CodeSigning {
 public:
  virtual ~CodeSigning() = default;

  // True when both bundles are validly signed by the same key and both
  // manifests carry the identifier: the bundle is a build of the running
  // program from the same signer. An unsigned running copy satisfies nothing.
  virtual bool satisfiesRequirement(const std::string& bundle, const std::string& runningBundle,
                                    const std::string& identifier) const = 0;
};

// Test double: answers from a list of accepted bundle paths, and records the asks.
class FakeCodeSigning final : public CodeSigning {
 public:
  std::vector<std::string> accepted;
  mutable std::vector<std::string> asked;

  bool satisfiesRequirement(const std::string& bundle, const std::string&, const std::string&) const override {
    asked.push_back(bundle);
    for (auto& a : accepted)
      if (a == bundle) return true;
    return false;
  }
};

}  // namespace brim
