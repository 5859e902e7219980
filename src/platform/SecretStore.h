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
  // Called when a store that was locked or had no place for the secret
  // becomes usable (a keyring unlocked or created by the user).
  std::function<void()> onUnlocked;
  virtual void lookup(std::function<void(Lookup)> done) = 0;
  virtual void store(const std::string& secret, std::function<void(bool stored)> done) = 0;
  virtual void clear(std::function<void(bool cleared)> done) = 0;
};

// The home token of the friends channel: Secret Service item with the
// attributes service "brimlet", account "tavoliFoyer", in the service's
// default collection; the file "tavoliFoyer.secret" in the settings folder
// (mode 0600, written atomically) where no Secret Service runs, where its
// default collection is locked or missing, or where it does not answer.
// Nothing here ever asks the user: no unlock, no new collection; only
// unlocked items are read. A token in the file moves into the default
// collection once it is usable (written, read back, then the file goes),
// at a lookup or when the service says a collection changed. A Secret
// Service that does not answer within 5 s counts as failed.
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
  struct Watch;

 private:
  // service: the default collection is there and unlocked; locked: it is
  // locked, or the service could not tell; noDefault: the service has none;
  // file: no Secret Service on the bus.
  enum class Backend { service, locked, noDefault, file };
  // Finds out, without blocking and without a prompt, where the secret goes.
  void withBackend(std::function<void(Backend)> fn);
  // Moves a token kept in the file into the usable default collection.
  void moveFileIntoService(std::string token, std::function<void()> then);
  void watch();
  void collectionsChanged();
  void noteBackend(Backend b);

  std::string folder_;
  Access access_;
  std::shared_ptr<Watch> watch_;
  std::optional<bool> usable_;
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

  // The keyring unlocks: failures end and onUnlocked is told.
  void unlock();

  void lookup(std::function<void(Lookup)> done) override;
  void store(const std::string& value, std::function<void(bool)> done) override;
  void clear(std::function<void(bool)> done) override;
};

}  // namespace brim
