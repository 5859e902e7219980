/*
 * Signs a bundle folder and checks such signatures. Signing walks the tree into a JSON manifest of
 * digests, executables and links, then stores it beside an Ed25519 signature of its bytes and the
 * public key. Verifying checks the signature first, then walks the tree again and compares it with
 * the manifest. The key comes from the bundle itself, so verify() tells who signed but not whether
 * that signer is the expected one; satisfiesRequirement() settles that by comparing with the
 * running bundle.
 */
#include "platform/Ed25519CodeSigning.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <map>
#include <set>
#include <memory>
#include <nlohmann/json.hpp>

namespace brim {
namespace {

namespace fs = std::filesystem;

// 16 MiB for a manifest and, below, 16 KiB for a key. These bound what is read into memory before
// the signature has been checked.
constexpr std::size_t kMaxManifestBytes = 16u << 20;
constexpr std::size_t kMaxKeyBytes = 16u << 10;
// The fixed length of an Ed25519 signature, used both as the read cap and as the exact size
// verify() asks for.
constexpr std::size_t kSignatureBytes = 64;

// This and the two deleters below let unique_ptr release OpenSSL objects on the many early
// returns.
struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;
using Bio = std::unique_ptr<BIO, BioFree>;

// A regular file's bytes, never through a symbolic link; none past the cap.
std::optional<std::string> readRegular(const std::string& path, std::size_t cap) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::optional<std::string> out;
  // Asked of the open descriptor, so the answer is about the very file being read, even if the
  // name is replaced meanwhile.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::size_t>(st.st_size) <= cap) {
    std::string bytes;
    char buf[1 << 16];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0 && bytes.size() <= cap) bytes.append(buf, static_cast<std::size_t>(n));
    // The file may have grown since fstat, hence the second look at the size. Requiring n == 0
    // means the end was reached: a read error gives none, not a shortened file.
    if (n == 0 && bytes.size() <= cap) out = std::move(bytes);
  }
  ::close(fd);
  return out;
}

bool writeFile(const fs::path& path, const std::string& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  std::size_t done = 0;
  // write() may take fewer bytes than it was given, so the rest is offered again from where it
  // stopped.
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  // close() can be the first call to report a failed write, so its result counts too. On false a
  // partial file may remain.
  return ::close(fd) == 0 && done == bytes.size();
}

// Reads in 64 KiB pieces, so a large file needs no more memory than a small one.
std::optional<std::string> sha256Hex(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  MdCtx ctx(EVP_MD_CTX_new());
  bool ok = ctx && EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) == 1;
  char buf[1 << 16];
  // Starts at 0 because the loop reads nothing when the digest could not be set up, and n is
  // tested afterwards.
  ssize_t n = 0;
  while (ok && (n = ::read(fd, buf, sizeof buf)) > 0) ok = EVP_DigestUpdate(ctx.get(), buf, static_cast<std::size_t>(n)) == 1;
  ::close(fd);
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // Without the n < 0 test, a read error would pass off the digest of the first part as that of
  // the whole file.
  if (!ok || n < 0 || EVP_DigestFinal_ex(ctx.get(), md, &len) != 1) return std::nullopt;
  static const char* hex = "0123456789abcdef";
  std::string out;
  // High half first: the byte 0xAF gives "a" (10) and then "f" (15), so the 32 bytes of a SHA-256
  // become 64 characters. Digests are compared as text, so the lower case matters.
  for (unsigned int i = 0; i < len; ++i) {
    out += hex[md[i] >> 4];
    out += hex[md[i] & 15];
  }
  return out;
}

// What the manifest covers: every file (its digest and whether it is
// executable) and link (its target) outside the signature folder, by path
// relative to the bundle.
struct Contents {
  std::map<std::string, std::string> files, links;
  std::set<std::string> executables;  // files whose owner may run them
  std::vector<std::string> signatureFolder;  // entries inside Contents/_CodeSignature
};

// Shared by sign() and verify(), so both judge a tree by the same rules; a change here can make
// bundles signed earlier fail.
std::optional<Contents> walk(const std::string& bundle) {
  std::error_code ec;
  fs::path root(bundle);
  if (!fs::is_directory(root, ec)) return std::nullopt;
  Contents c;
  const std::string sigPrefix = std::string(Ed25519CodeSigning::kFolder) + "/";
  // Without options the iterator does not descend into linked directories; such a link is recorded
  // by its target alone.
  fs::recursive_directory_iterator it(root, fs::directory_options::none, ec), end;
  if (ec) return std::nullopt;
  for (; it != end; it.increment(ec)) {
    if (ec) return std::nullopt;
    const fs::path& p = it->path();
    std::string rel = p.lexically_relative(root).generic_string();
    // The status of the entry itself: following links here would make a link to a file look like a
    // regular file.
    auto st = it->symlink_status(ec);
    if (ec) return std::nullopt;
    // True when rel starts with the prefix. The manifest cannot contain its own digest, so these
    // entries are kept apart for verify() to check by name.
    if (rel.rfind(sigPrefix, 0) == 0) {
      c.signatureFolder.push_back(rel);
      continue;
    }
    if (fs::is_symlink(st)) {
      auto target = fs::read_symlink(p, ec);
      if (ec) return std::nullopt;
      c.links[rel] = target.string();
    } else if (fs::is_regular_file(st)) {
      auto digest = sha256Hex(p.string());
      if (!digest) return std::nullopt;
      c.files[rel] = *digest;
      // The mode decides whether the program starts at all: a release
      // republished with its program not executable must not verify.
      if ((st.permissions() & fs::perms::owner_exec) != fs::perms::none) c.executables.insert(rel);
    } else if (!fs::is_directory(st)) {
      return std::nullopt;  // devices, sockets and pipes have no place in a bundle
    }
  }
  return c;
}

// Raw bytes let two keys be compared whatever their PEM text looks like. len goes in as the room
// available and comes back as the key's length, 32 for Ed25519.
std::optional<std::string> rawPublicKey(EVP_PKEY* key) {
  unsigned char raw[64];
  std::size_t len = sizeof raw;
  if (EVP_PKEY_get_raw_public_key(key, raw, &len) != 1) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(raw), len);
}

}  // namespace

std::optional<Ed25519CodeSigning::Signer> Ed25519CodeSigning::verify(const std::string& bundle) {
  auto manifest = readRegular(bundle + "/" + kManifest, kMaxManifestBytes);
  auto signature = readRegular(bundle + "/" + kSignature, kSignatureBytes);
  auto keyPem = readRegular(bundle + "/" + kPublicKey, kMaxKeyBytes);
  // The read cap already turned away a longer signature; the size test turns away a shorter one.
  if (!manifest || !signature || !keyPem || signature->size() != kSignatureBytes) return std::nullopt;

  Bio bio(BIO_new_mem_buf(keyPem->data(), static_cast<int>(keyPem->size())));
  Pkey key(bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr) : nullptr);
  if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_ED25519) return std::nullopt;
  MdCtx ctx(EVP_MD_CTX_new());
  // The digest argument is null because Ed25519 does its own hashing, and it needs the whole
  // message in one call. The manifest is not parsed until this check has passed.
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return std::nullopt;
  if (EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature->data()), signature->size(),
                       reinterpret_cast<const unsigned char*>(manifest->data()), manifest->size()) != 1)
    return std::nullopt;

  // The false turns exceptions off: malformed text gives a discarded value, which is not an
  // object.
  auto json = nlohmann::json::parse(*manifest, nullptr, false);
  if (!json.is_object()) return std::nullopt;
  auto id = json.find("identifier"), version = json.find("version"), files = json.find("files"),
       links = json.find("links"), executables = json.find("executables");
  if (id == json.end() || !id->is_string() || version == json.end() || !version->is_string()) return std::nullopt;
  if (files == json.end() || !files->is_object()) return std::nullopt;
  if (executables == json.end() || !executables->is_array()) return std::nullopt;
  std::set<std::string> listedExecutables;
  for (auto& e : *executables) {
    if (!e.is_string()) return std::nullopt;
    listedExecutables.insert(e.get<std::string>());
  }
  // A manifest may leave out links, which then counts as an empty list, while files and
  // executables are required.
  if (links != json.end() && !links->is_object()) return std::nullopt;

  auto contents = walk(bundle);
  if (!contents) return std::nullopt;
  // Nothing but the signature itself in its folder.
  for (auto& s : contents->signatureFolder)
    if (s != kManifest && s != kSignature && s != kPublicKey) return std::nullopt;

  // Equal sizes plus a listed value for each found path mean that both sides hold the same paths.
  // With a and b listed but a and c found, the sizes agree and c fails the lookup.
  auto matches = [](const nlohmann::json& listed, const std::map<std::string, std::string>& found) {
    if (listed.size() != found.size()) return false;
    for (auto& [path, value] : found) {
      auto e = listed.find(path);
      if (e == listed.end() || !e->is_string() || e->get<std::string>() != value) return false;
    }
    return true;
  };
  static const nlohmann::json noLinks = nlohmann::json::object();
  if (!matches(*files, contents->files) || !matches(links != json.end() ? *links : noLinks, contents->links) ||
      listedExecutables != contents->executables)
    return std::nullopt;

  auto raw = rawPublicKey(key.get());
  if (!raw) return std::nullopt;
  return Signer{id->get<std::string>(), version->get<std::string>(), *raw};
}

bool Ed25519CodeSigning::satisfiesRequirement(const std::string& bundle, const std::string& runningBundle,
                                              const std::string& identifier) const {
  // The running bundle must itself verify under the expected identifier, or there is no key to
  // compare with.
  auto own = verify(runningBundle);
  if (!own || own->identifier != identifier) return false;
  auto other = verify(bundle);
  return other && other->identifier == identifier && other->publicKey == own->publicKey;
}

// Returns an empty string on success, else the reason. The key is loaded before anything is
// touched, so a bad key leaves an existing signature in place.
std::string Ed25519CodeSigning::sign(const std::string& bundle, const std::string& privateKeyPemPath,
                                     const std::string& identifier, const std::string& version) {
  auto keyPem = readRegular(privateKeyPemPath, kMaxKeyBytes);
  if (!keyPem) return "cannot read the key";
  Bio in(BIO_new_mem_buf(keyPem->data(), static_cast<int>(keyPem->size())));
  Pkey key(in ? PEM_read_bio_PrivateKey(in.get(), nullptr, nullptr, nullptr) : nullptr);
  if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_ED25519) return "the key is not an Ed25519 private key";

  std::error_code ec;
  fs::path folder = fs::path(bundle) / kFolder;
  // Clears leftovers that verify() would refuse as strangers in the folder. A failure after this
  // leaves the bundle without its former signature.
  fs::remove_all(folder, ec);
  if (ec) return "cannot remove the old signature";
  auto contents = walk(bundle);
  if (!contents) return "cannot read the bundle";

  nlohmann::json manifest = {{"identifier", identifier},
                             {"version", version},
                             {"files", contents->files},
                             {"executables", contents->executables},
                             {"links", contents->links}};
  std::string bytes;
  try {
    // dump() throws on text that is not UTF-8. The signature covers these exact bytes, final
    // newline included, so the same string must be signed and written.
    bytes = manifest.dump(2) + "\n";
  } catch (const nlohmann::json::exception&) {
    return "a file name is not UTF-8";
  }

  MdCtx ctx(EVP_MD_CTX_new());
  unsigned char sig[kSignatureBytes];
  std::size_t sigLen = sizeof sig;
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
      EVP_DigestSign(ctx.get(), sig, &sigLen, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) != 1)
    return "cannot sign";

  Bio out(BIO_new(BIO_s_mem()));
  if (!out || PEM_write_bio_PUBKEY(out.get(), key.get()) != 1) return "cannot write the public key";
  char* pem = nullptr;
  long pemLen = BIO_get_mem_data(out.get(), &pem);
  // pem points into memory owned by out, so the text is copied.
  std::string publicPem(pem, static_cast<std::size_t>(pemLen));

  fs::create_directories(folder, ec);
  if (ec) return "cannot create the signature folder";
  // Written last, once the signature and key text are ready; verify() needs all three files.
  if (!writeFile(fs::path(bundle) / kManifest, bytes) ||
      !writeFile(fs::path(bundle) / kSignature, std::string(reinterpret_cast<const char*>(sig), sigLen)) ||
      !writeFile(fs::path(bundle) / kPublicKey, publicPem))
    return "cannot write the signature";
  return {};
}

}  // namespace brim
