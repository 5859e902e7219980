// State, storage and the home token in the secret store.
#include "friends/FriendBridge.h"

#include "base/Format.h"
#include "base/Utf8.h"

#include <unicode/uchar.h>

#include <random>

#include <nlohmann/json.hpp>

namespace brim {
namespace {

constexpr const char* kMyName = "VeyMyName";
constexpr const char* kMyCode = "VeyMyCode";
constexpr const char* kFriendsList = "VeyFriendsList";
constexpr const char* kFriendsPending = "VeyFriendsPending";
constexpr const char* kTavoli = "VeyTavoli";
constexpr const char* kLoveWaiting = "VeyTavoliLoveWaiting";
// Nothing here writes this key. It is read at start and removed once the secret store holds a
// token or the token is forgotten.
constexpr const char* kOldFoyer = "VeyTavoliFoyer";

// Both fields must be present and be strings, otherwise there is no friend at all. Extra fields
// are ignored, so a record with more keys still loads.
std::optional<FriendBridge::Friend> decodeFriend(const nlohmann::json& v) {
  if (!v.is_object()) return std::nullopt;
  auto name = v.find("name"), code = v.find("code");
  if (name == v.end() || code == v.end() || !name->is_string() || !code->is_string()) return std::nullopt;
  return FriendBridge::Friend{name->get<std::string>(), code->get<std::string>()};
}

nlohmann::json encodeFriend(const FriendBridge::Friend& f) { return {{"name", f.name}, {"code", f.code}}; }

// A record kept as bytes of JSON text; one stored as JSON itself (by
// earlier versions) is read too.
std::optional<nlohmann::json> readRecord(const UserDefaults& d, const char* key) {
  if (auto bytes = d.data(key)) {
    // With exceptions turned off, bad text gives a discarded value instead of throwing. Bytes that
    // don't parse end the read here, and the JSON form under the same key is not tried.
    auto v = nlohmann::json::parse(*bytes, nullptr, false);
    if (v.is_discarded()) return std::nullopt;
    return v;
  }
  return d.json(key);
}

// Unicode white space (line breaks included) cut from both ends.
std::string trimmed(const std::string& text) {
  // Decoding below steps through whole code points, so the text is made valid UTF-8 first and the
  // cuts never split a character. For "  a b " begin stops at 2 and end at 5, giving "a b". Text
  // of white space alone leaves begin at the size and gives an empty string.
  std::string s = toValidUtf8(text);
  std::size_t begin = 0, end = s.size();
  for (std::size_t i = 0; i < s.size();) {
    std::size_t at = i;
    if (!u_isUWhiteSpace(UChar32(decodeUtf8(s, i)))) {
      begin = at;
      break;
    }
    begin = i;
  }
  end = begin;
  for (std::size_t i = begin; i < s.size();) {
    if (!u_isUWhiteSpace(UChar32(decodeUtf8(s, i)))) end = i;
  }
  return s.substr(begin, end - begin);
}

}  // namespace

// ---- Construction ----

std::shared_ptr<FriendBridge> FriendBridge::create(FriendPlatform platform) {
  auto b = std::make_shared<FriendBridge>(std::move(platform));
  // Starting is kept out of the constructor because the secret store callbacks call
  // shared_from_this(), which only works once a shared_ptr owns the object.
  b->start();
  return b;
}

FriendBridge::FriendBridge(FriendPlatform platform) : platform_(std::move(platform)) {
  if (platform_.sockets) url_ = relayURL(platform_.dropURL);
  loadStored();
}

FriendBridge::~FriendBridge() {
  if (task_) task_->cancel();
}

void FriendBridge::start() {
  readSecretAtStart();
  connect();
}

void FriendBridge::loadStored() {
  auto& d = platform_.defaults;
  myName.set(d.string(kMyName).value_or(""));
  std::string code = d.string(kMyCode).value_or("");
  if (code.empty()) {
    std::random_device seed;
    std::mt19937 gen(seed());
    // The range has no number under 100000, so the code always has six digits and passes the
    // length check in receivedCode. It is saved at once so that the next start finds the same
    // code.
    code = std::to_string(std::uniform_int_distribution<int>(100000, 999999)(gen));
    d.set(kMyCode, code);
  }
  myCode.set(code);
  if (auto list = readRecord(d, kFriendsList); list && list->is_array()) {
    std::vector<Friend> out;
    // The list is taken whole or not at all: one entry that doesn't decode leaves the published
    // list empty.
    bool ok = true;
    for (const auto& v : *list) {
      auto f = decodeFriend(v);
      if (!f) {
        ok = false;
        break;
      }
      out.push_back(*f);
    }
    if (ok) friends.set(std::move(out));
  }
  if (auto pending = d.stringArray(kFriendsPending)) pendingOut_ = {pending->begin(), pending->end()};
  if (auto t = readRecord(d, kTavoli))
    if (auto f = decodeFriend(*t)) tavoli.set(*f);
}

// ---- Checks ----

bool FriendBridge::isValidFoyer(const std::string& t) {
  // Sizes are in bytes, which equals characters here because the loop accepts ASCII only.
  if (t.size() < 16 || t.size() > 200) return false;
  for (char c : t) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::string FriendBridge::typedCode(const std::string& text) {
  std::string out;
  std::string s = toValidUtf8(text);
  for (std::size_t i = 0; i < s.size();) {
    auto c = UChar32(decodeUtf8(s, i));
    // Digits of other scripts become ASCII by value, so typing "12 34-56" gives "123456". The
    // length is not checked here, so the result may be empty or longer than a code.
    if (u_charType(c) == U_DECIMAL_DIGIT_NUMBER) out.push_back(char('0' + u_charDigitValue(c)));
  }
  return out;
}

std::optional<std::string> FriendBridge::receivedCode(const std::string& text) {
  if (!isValidUtf8(text)) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    auto c = UChar32(decodeUtf8(text, i));
    // Unlike typedCode, one foreign character rejects the whole text: "12 3456" gives none.
    if (u_charType(c) != U_DECIMAL_DIGIT_NUMBER) return std::nullopt;
    out.push_back(char('0' + u_charDigitValue(c)));
  }
  // The count is taken on the converted text, one byte per digit. Six Arabic-Indic digits are
  // twelve bytes on input but six here, and pass.
  if (out.size() != 6) return std::nullopt;
  return out;
}

// ---- Stored state ----

void FriendBridge::saveName(const std::string& n) {
  BRIM_ASSERT_MAIN();
  // Trimming comes before the cut, so leading spaces don't use up the 30. The cut counts
  // graphemes, so an accented letter or joined emoji stays whole.
  std::string name = prefixGraphemes(trimmed(n), 30);
  myName.set(name);
  platform_.defaults.set(kMyName, name);
  connect();
}

void FriendBridge::addFriend(const Friend& f) {
  // The code alone identifies a friend. Adding a known code changes nothing, not even the stored
  // name, and removeFriend ignores the name likewise.
  for (const auto& x : *friends)
    if (x.code == f.code) return;
  auto list = *friends;
  list.push_back(f);
  friends.set(std::move(list));
  storeFriends();
}

void FriendBridge::removeFriend(const Friend& f) {
  auto list = *friends;
  std::erase_if(list, [&](const Friend& x) { return x.code == f.code; });
  friends.set(std::move(list));
  storeFriends();
}

void FriendBridge::storeFriends() {
  auto a = nlohmann::json::array();
  for (const auto& f : *friends) a.push_back(encodeFriend(f));
  // dump() throws on strings that are not valid UTF-8, so names and codes must be valid before
  // they enter the list.
  platform_.defaults.setData(kFriendsList, a.dump());
}

void FriendBridge::savePending() {
  platform_.defaults.set(kFriendsPending, std::vector<std::string>(pendingOut_.begin(), pendingOut_.end()));
}

void FriendBridge::setTavoli(const std::string& name, const std::string& code) {
  Friend f{name.empty() ? "Tavoli" : name, code};
  // The comparison covers name and code, so a partner who only changed name is still published and
  // stored, while a repeat does neither.
  if (tavoli.get() == f) return;
  tavoli.set(f);
  platform_.defaults.setData(kTavoli, encodeFriend(f).dump());
}

std::optional<WallTime> FriendBridge::pendingLove() const { return platform_.defaults.date(kLoveWaiting); }

void FriendBridge::setPendingLove(std::optional<WallTime> t) {
  if (t)
    platform_.defaults.set(kLoveWaiting, *t);
  else
    platform_.defaults.remove(kLoveWaiting);
}

bool FriendBridge::hasIncoming() const {
  return !incomingRequests->empty() || !incomingCast->empty() || !incomingParty->empty() || !incomingPartner->empty();
}

// ---- The home token ----

void FriendBridge::setFoyer(const std::string& f) {
  if (!isValidFoyer(f) || tavoliFoyer.get() == f) return;
  // From here on the token in memory outranks whatever the store's start lookup brings: secretRead
  // and lateSecret both check this flag before publishing.
  foyerTouched_ = true;
  tavoliFoyer.set(f);
  if (!platform_.secrets) return;
  // Once the store holds a token, a token left under the old key is stale.
  platform_.secrets->store(f, weakly(shared_from_this(), [](FriendBridge& b, bool ok) {
    if (ok) b.platform_.defaults.remove(kOldFoyer);
  }));
}

void FriendBridge::forgetFoyer() {
  foyerTouched_ = true;
  tavoliFoyer.set(std::nullopt);
  // The key too: a token that stayed there would come back at next start.
  if (platform_.defaults.string(kOldFoyer)) platform_.defaults.remove(kOldFoyer);
  if (platform_.secrets) platform_.secrets->clear(nullptr);
}

void FriendBridge::readSecretAtStart() {
  if (!platform_.secrets) {
    auto old = platform_.defaults.string(kOldFoyer);
    foyerLoaded_ = true;
    tavoliFoyer.set(old && isValidFoyer(*old) ? old : std::nullopt);
    return;
  }
  // The timer and the lookup below share this number, and whichever comes first calls secretRead.
  // If the timer wins, the status is failed, secretUnknown_ becomes true, and the real answer then
  // goes through lateSecret.
  auto ask = ++secretAsk_;
  // A store that never answers counts as a locked one.
  secretWait_ = MainQueue::main().after(kSecretWait, weakly(shared_from_this(), [ask](FriendBridge& b) {
    if (b.secretAsk_ == ask && !b.foyerLoaded_) b.secretRead({SecretStore::Status::failed, {}});
  }));
  // A keyring unlocked later may hold the token the first answer could not give.
  platform_.secrets->onUnlocked = weakly(shared_from_this(), [](FriendBridge& b) { b.askSecretAgain(); });
  platform_.secrets->lookup(weakly(shared_from_this(), [ask](FriendBridge& b, SecretStore::Lookup l) {
    if (b.secretAsk_ != ask) return;
    if (!b.foyerLoaded_) b.secretRead(std::move(l));
    else b.lateSecret(std::move(l));  // after the time limit: still worth having
  }));
}

void FriendBridge::askSecretAgain() {
  // Asking again makes sense only while the store's content is unknown and no message has set or
  // cleared the token.
  if (!secretUnknown_ || foyerTouched_) return;
  platform_.secrets->lookup(weakly(shared_from_this(), [](FriendBridge& b, SecretStore::Lookup l) {
    b.lateSecret(std::move(l));
  }));
}

void FriendBridge::lateSecret(SecretStore::Lookup l) {
  if (!secretUnknown_ || foyerTouched_) return;
  // Another failure leaves secretUnknown_ true, so the next unlock can ask again. Any other status
  // settles the question.
  if (l.status == SecretStore::Status::failed) return;
  secretUnknown_ = false;
  if (l.status == SecretStore::Status::ok && isValidFoyer(l.secret) && tavoliFoyer.get() != l.secret)
    tavoliFoyer.set(l.secret);
}

// Settles the start. A valid token from the store wins over the old key, and the old one is used
// only when the store gave none. With a failed store and no old key, no token is published and a
// later unlock may supply it.
void FriendBridge::secretRead(SecretStore::Lookup l) {
  foyerLoaded_ = true;
  secretUnknown_ = l.status == SecretStore::Status::failed;
  secretWait_.cancel();
  auto old = platform_.defaults.string(kOldFoyer);
  if (old && !isValidFoyer(*old)) old.reset();  // not a token: left where it is
  std::optional<std::string> token;
  if (l.status == SecretStore::Status::ok && isValidFoyer(l.secret)) {
    token = l.secret;
    if (old) platform_.defaults.remove(kOldFoyer);
  } else if (old) {
    // Used from memory; the key goes only once the store holds it.
    token = old;
    if (l.status != SecretStore::Status::failed) migrateOldToken(*old);
  }
  // A token received or forgotten while the store was still being asked must not be overwritten by
  // its answer.
  if (!foyerTouched_) tavoliFoyer.set(token);
}

// The old key is removed only after the store reports success and a second lookup returns the same
// token. If either step fails, the key stays and the next start can try again. The callbacks hold
// the bridge weakly, so a late answer does not keep it alive.
void FriendBridge::migrateOldToken(const std::string& token) {
  auto w = weak_from_this();
  platform_.secrets->store(token, [w, token](bool ok) {
    auto b = w.lock();
    if (!b || !ok) return;
    b->platform_.secrets->lookup([w, token](SecretStore::Lookup l) {
      auto b = w.lock();
      if (b && l.status == SecretStore::Status::ok && l.secret == token) b->platform_.defaults.remove(kOldFoyer);
    });
  });
}

}  // namespace brim
