#include "platform/Ed25519CodeSigning.h"

#include "support/TestBundles.h"

#include <gtest/gtest.h>

#include <functional>

#include <nlohmann/json.hpp>

namespace brim {
namespace {

using namespace brim::test;
constexpr const char* kId = "com.kavenor.brimlet";

struct Signing : ::testing::Test {
  std::string dir = freshFolder("code-signing");
  std::string key = writeKey(dir + "/key.pem");
  std::string otherKey = writeKey(dir + "/other.pem");
  std::string running = makeBundle(dir + "/running/Brimlet.app", kId, "1.0.17", "old");
  Ed25519CodeSigning signing;

  void SetUp() override { ASSERT_EQ(Ed25519CodeSigning::sign(running, key, kId, "1.0.17"), ""); }

  std::string signedBundle(const std::string& name, const std::string& withKey, const std::string& id = kId) {
    std::string b = makeBundle(dir + "/" + name + "/Brimlet.app", id, "1.0.18", "new");
    fs::create_directories(b + "/Contents/Resources/empty");
    fs::create_symlink("../Resources/stamp", b + "/Contents/bin/stamp-link");
    EXPECT_EQ(Ed25519CodeSigning::sign(b, withKey, id, "1.0.18"), "");
    return b;
  }

  // Edits a bundle's manifest and signs the new bytes with the test key, as
  // the signer itself could have.
  void resignManifest(const std::string& bundle, const std::function<void(nlohmann::json&)>& edit) {
    auto manifest = nlohmann::json::parse(readFile(bundle + "/" + Ed25519CodeSigning::kManifest));
    edit(manifest);
    std::string bytes = manifest.dump(2) + "\n";
    FILE* f = std::fopen(key.c_str(), "r");
    ASSERT_NE(f, nullptr);
    EVP_PKEY* pkey = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
    std::fclose(f);
    ASSERT_NE(pkey, nullptr);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    unsigned char sig[64];
    std::size_t len = sizeof sig;
    bool ok = EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, pkey) == 1 &&
              EVP_DigestSign(ctx, sig, &len, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) == 1;
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(pkey);
    ASSERT_TRUE(ok);
    writeText(bundle + "/" + Ed25519CodeSigning::kManifest, bytes);
    writeText(bundle + "/" + Ed25519CodeSigning::kSignature, std::string(reinterpret_cast<const char*>(sig), len));
  }
};

TEST_F(Signing, ABuildFromTheSameSignerSatisfiesTheRequirement) {
  auto b = signedBundle("good", key);
  auto signer = Ed25519CodeSigning::verify(b);
  ASSERT_TRUE(signer);
  EXPECT_EQ(signer->identifier, kId);
  EXPECT_EQ(signer->version, "1.0.18");
  EXPECT_EQ(signer->publicKey.size(), 32u);
  EXPECT_TRUE(signing.satisfiesRequirement(b, running, kId));
  // Signing again replaces the old signature.
  EXPECT_EQ(Ed25519CodeSigning::sign(b, key, kId, "1.0.18"), "");
  EXPECT_TRUE(signing.satisfiesRequirement(b, running, kId));
  // Modes that leave each file as executable or not as it was signed (an
  // unpacking under another umask) change nothing.
  fs::permissions(b + "/Contents/bin/brimlet", fs::perms(0700));
  fs::permissions(b + "/Contents/Resources/stamp", fs::perms(0600));
  EXPECT_TRUE(signing.satisfiesRequirement(b, running, kId));
  // The manifest signed again by hand, unchanged, still verifies (the
  // changed manifests below are refused for what they say, not for this).
  resignManifest(b, [](nlohmann::json&) {});
  EXPECT_TRUE(signing.satisfiesRequirement(b, running, kId));
}

TEST_F(Signing, AnyChangeOrOtherSignerFailsTheRequirement) {
  struct Case {
    const char* name;
    std::function<void(const std::string& bundle)> change;
    const char* signWith = "key";
    const char* id = kId;
  };
  const Case cases[] = {
      {"signed with another key", [](auto&) {}, "other"},
      {"another identifier", [](auto&) {}, "key", "com.example.other"},
      {"unsigned", [](auto& b) { fs::remove_all(b + "/Contents/_CodeSignature"); }},
      {"file changed after signing", [](auto& b) { writeText(b + "/Contents/Resources/stamp", "evil"); }},
      {"file added", [](auto& b) { writeText(b + "/Contents/Resources/extra", "x"); }},
      {"file removed", [](auto& b) { fs::remove(b + "/Contents/Resources/stamp"); }},
      {"file in the signature folder", [](auto& b) { writeText(b + "/Contents/_CodeSignature/more", "x"); }},
      {"link retargeted",
       [](auto& b) {
         fs::remove(b + "/Contents/bin/stamp-link");
         fs::create_symlink("../Info.plist", b + "/Contents/bin/stamp-link");
       }},
      {"file swapped for a link",
       [](auto& b) {
         fs::remove(b + "/Contents/Resources/stamp");
         fs::create_symlink("/etc/passwd", b + "/Contents/Resources/stamp");
       }},
      {"manifest edited",
       [](auto& b) {
         auto m = readFile(b + "/" + Ed25519CodeSigning::kManifest);
         m.replace(m.find("1.0.18"), 6, "9.9.99");
         writeText(b + "/" + Ed25519CodeSigning::kManifest, m);
       }},
      {"signer key replaced",
       [this](auto& b) {
         std::string probe = makeBundle(dir + "/probe/Brimlet.app", kId, "1", "p");
         Ed25519CodeSigning::sign(probe, otherKey, kId, "1");
         fs::copy_file(probe + "/" + Ed25519CodeSigning::kPublicKey, b + "/" + Ed25519CodeSigning::kPublicKey,
                       fs::copy_options::overwrite_existing);
       }},
      {"signature cut", [](auto& b) { writeText(b + "/" + Ed25519CodeSigning::kSignature, "short"); }},
      {"program no longer executable", [](auto& b) { fs::permissions(b + "/Contents/bin/brimlet", fs::perms(0644)); }},
      {"resource made executable", [](auto& b) { fs::permissions(b + "/Contents/Resources/stamp", fs::perms(0744)); }},
      {"a manifest without the executables, signed by the same key",
       [this](auto& b) { resignManifest(b, [](nlohmann::json& m) { m.erase("executables"); }); }},
      {"an executable listed that is not one, signed by the same key",
       [this](auto& b) {
         resignManifest(b, [](nlohmann::json& m) { m["executables"].push_back("Contents/Resources/stamp"); });
       }},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto b = signedBundle("case" + std::to_string(n++), std::string(c.signWith) == "key" ? key : otherKey, c.id);
    c.change(b);
    EXPECT_FALSE(signing.satisfiesRequirement(b, running, kId));
  }
}

TEST_F(Signing, AnUnsignedOrChangedRunningCopySatisfiesNothing) {
  auto b = signedBundle("good", key);
  writeText(running + "/Contents/Resources/stamp", "patched");
  EXPECT_FALSE(signing.satisfiesRequirement(b, running, kId));
  fs::remove_all(running + "/Contents/_CodeSignature");
  EXPECT_FALSE(signing.satisfiesRequirement(b, running, kId));
  EXPECT_FALSE(signing.satisfiesRequirement(b, dir + "/nowhere.app", kId));
}

TEST_F(Signing, SigningNeedsAnEd25519PrivateKey) {
  std::string b = makeBundle(dir + "/k/Brimlet.app", kId, "1.0.18", "n");
  EXPECT_NE(Ed25519CodeSigning::sign(b, dir + "/missing.pem", kId, "1"), "");
  writeText(dir + "/junk.pem", "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n");
  EXPECT_NE(Ed25519CodeSigning::sign(b, dir + "/junk.pem", kId, "1"), "");
  EXPECT_FALSE(Ed25519CodeSigning::verify(b));
}

}  // namespace
}  // namespace brim
