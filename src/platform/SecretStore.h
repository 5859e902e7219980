#pragma once
// One secret of the application in the desktop's secret store.
//
// - Every answer runs once, on a later turn of the main queue; nothing
//   blocks the caller.
// - lookup answers ok with the secret, absent when none is kept, failed when
//   the store could not tell (locked, unlock refused, no answer, no store).
// - store answers whether the secret is now kept; clear whether none is.
//
// Implementations: DesktopSecretStore (the Secret Service through libsecret,
// or a private file where no Secret Service exists) and FakeSecretStore.
// Main thread only.
#include "base/MainQueue.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace brim {

class SecretStore {
 public:
  enum class Status { ok, absent, failed };
  struct Lookup {
    Status status = Status::failed;
    std::string secret;
  };

  virtual ~SecretStore() = default;
  virtual void lookup(std::function<void(Lookup)> done) = 0;
  virtual void store(const std::string& secret, std::function<void(bool stored)> done) = 0;
  virtual void clear(std::function<void(bool cleared)> done) = 0;
};

// The home token of the friends channel: Secret Service item with the
// attributes service "brimlet", account "tavoliFoyer"; without a Secret
// Service on the session bus, the file "tavoliFoyer.secret" in the settings
// folder (mode 0600, written atomically). A token in that file moves into a
// Secret Service that appears later (written, read back, then the file goes).
// A Secret Service that does not answer within 5 s counts as failed; the
// file is never used for a locked or silent Secret Service.
class DesktopSecretStore final : public SecretStore, public std::enable_shared_from_this<DesktopSecretStore> {
 public:
  static constexpr const char* kService = "brimlet";
  static constexpr const char* kAccount = "tavoliFoyer";
  static constexpr const char* kFileName = "tavoliFoyer.secret";
  static constexpr Seconds kAnswerLimit{5.0};

  // readOnly: lookups read the Secret Service, then the file, and move
  // nothing; store and clear change nothing and answer false (the
  // command-line modes).
  enum class Access { readWrite, readOnly };
  // folder: the settings folder, for the fallback file.
  static std::shared_ptr<DesktopSecretStore> create(std::string folder, Access access = Access::readWrite);
  DesktopSecretStore(std::string folder, Access access);
  ~DesktopSecretStore() override;

  void lookup(std::function<void(Lookup)> done) override;
  void store(const std::string& secret, std::function<void(bool)> done) override;
  void clear(std::function<void(bool)> done) override;

  std::string filePath() const;

  struct Service;

 private:
  enum class Backend { service, file };
  // Finds out, without blocking, whether a Secret Service is on the bus.
  void withBackend(std::function<void(Backend)> fn);
  void moveFileIntoService(std::function<void()> then);

  std::string folder_;
  Access access_;
};

// The double: a kept secret and injectable failures.
class FakeSecretStore final : public SecretStore {
 public:
  std::optional<std::string> secret;
  bool failLookups = false;  // a locked keyring, a refused unlock
  bool failStores = false;
  bool silent = false;       // never answers
  // A store that answers true but keeps nothing (a read-back then finds none).
  bool dropStores = false;
  int lookups = 0, stores = 0, clears = 0;

  void lookup(std::function<void(Lookup)> done) override;
  void store(const std::string& value, std::function<void(bool)> done) override;
  void clear(std::function<void(bool)> done) override;
};

}  // namespace brim
