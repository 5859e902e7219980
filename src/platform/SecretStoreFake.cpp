/*
 * Keeps the secret in memory and settles each answer during the call, posting only its delivery,
 * so later changes leave a queued answer as it was.
 */
#include "platform/SecretStore.h"

namespace brim {

void FakeSecretStore::lookup(std::function<void(Lookup)> done) {
  ++lookups;
  if (silent) return;
  Lookup r;
  if (failLookups) {
    r.status = Status::failed;
  } else if (secret) {
    r = {Status::ok, *secret};
  } else {
    r.status = Status::absent;
  }
  MainQueue::main().post([done = std::move(done), r] { done(r); });
}

void FakeSecretStore::store(const std::string& value, std::function<void(bool)> done) {
  ++stores;
  if (silent) return;
  bool ok = !failStores;
  // A dropped store leaves an earlier secret in place: with "a" kept, storing "b" answers true,
  // yet lookup still finds "a".
  if (ok && !dropStores) secret = value;
  MainQueue::main().post([done = std::move(done), ok] {
    if (done) done(ok);
  });
}

void FakeSecretStore::clear(std::function<void(bool)> done) {
  ++clears;
  if (silent) return;
  bool ok = !failStores;
  if (ok) secret.reset();
  MainQueue::main().post([done = std::move(done), ok] {
    if (done) done(ok);
  });
}

void FakeSecretStore::unlock() {
  failLookups = false;
  failStores = false;
  // Runs inside this call, after both flags fall, so a handler may retry at once.
  if (onUnlocked) onUnlocked();
}

}  // namespace brim
