// The dispatcher: applies one received friend message object.
#include "friends/FriendBridge.h"

#include "base/Format.h"
#include "base/Uuid.h"

#include <nlohmann/json.hpp>

namespace brim {
namespace {

// A field read as text; absent or of another type counts as missing.
std::optional<std::string> text(const nlohmann::json& msg, const char* key) {
  auto it = msg.find(key);
  if (it == msg.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Length is counted in graphemes, not bytes, so an accented letter or an emoji is one of the
// twelve. A true result also guarantees that the optional holds a value, which the callers rely on
// when they dereference it.
bool invitationCode(const std::optional<std::string>& c) {
  if (!c) return false;
  auto n = graphemeCount(*c);
  return n >= 1 && n <= 12;
}

}  // namespace

void FriendBridge::notice(const std::string& text) {
  if (onNotice) onNotice(text);
}

void FriendBridge::received(const nlohmann::json& msg) {
  auto type = text(msg, "type");
  if (!type) return;
  // Two forms of the name are kept: cut stays empty when no usable name came, so that partner
  // requests can still tell, while shown carries the fallback for lists and notices.
  const std::string cut = prefixGraphemes(text(msg, "name").value_or(""), 30);
  const std::string shown = cut.empty() ? "Quelqu'un" : cut;

  if (*type == "friend_request") {
    auto code = receivedCode(text(msg, "code").value_or(""));
    if (!code) return;
    // Someone already in the list gets the acceptance again without a prompt, and nothing is
    // stored on this side.
    for (const auto& f : *friends) {
      if (f.code == *code) {
        send(*code, {{"type", "friend_accept"}, {"name", *myName}, {"code", *myCode}}, [](bool) {});
        return;
      }
    }
    // One entry per code: a repeated request is dropped silently, as is a new one once kMaxPending
    // entries wait.
    for (const auto& r : *incomingRequests)
      if (r.code == *code) return;
    if (incomingRequests->size() >= kMaxPending) return;
    auto list = *incomingRequests;
    list.push_back({newUUID(), shown, *code});
    incomingRequests.set(std::move(list));
    notice(shown + " veut être ton ami");
  } else if (*type == "friend_accept") {
    auto raw = text(msg, "code");
    if (!raw) return;
    auto code = receivedCode(*raw);
    // An acceptance counts only for a code we asked ourselves, so an unrequested one cannot add a
    // friend. The code is erased before the friend is added, so a second acceptance stops at this
    // test.
    if (!code || !pendingOut_.contains(*code)) return;
    pendingOut_.erase(*code);
    savePending();
    addFriend({shown, *code});
    notice(shown + " a accepté ta demande d'ami");
  } else if (*type == "cast_request") {
    auto castCode = text(msg, "castCode");
    // The code is checked first, which makes the dereference below valid. Entries are not matched
    // by sender here, so repeats add up until the cap.
    if (!invitationCode(castCode) || incomingCast->size() >= kMaxPending) return;
    auto list = *incomingCast;
    list.push_back({newUUID(), shown, *castCode});
    incomingCast.set(std::move(list));
    notice(shown + " partage son écran avec toi");
  } else if (*type == "tavoli_hello" || *type == "tavoli_pense") {
    auto code = receivedCode(text(msg, "code").value_or(""));
    if (!code) return;
    // Passes cut rather than shown, so that a missing name stays empty in the stored request.
    receivedPartner(msg, cut, *code, *type == "tavoli_pense");
  } else if (*type == "nuvelo_maj") {
    auto raw = text(msg, "code");
    if (!raw || !tavoli.get()) return;
    auto code = receivedCode(*raw);
    // Only the current partner's code gets through; without a partner the message was already
    // ignored above.
    if (!code || *code != tavoli.get()->code) return;
    if (onNuveloMaj) onNuveloMaj(prefixGraphemes(text(msg, "quoi").value_or(""), 20));
  } else if (*type == "party_request") {
    auto partyCode = text(msg, "partyCode");
    if (!invitationCode(partyCode) || incomingParty->size() >= kMaxPending) return;
    auto list = *incomingParty;
    list.push_back({newUUID(), shown, *partyCode});
    incomingParty.set(std::move(list));
    notice(shown + " t'invite à une VeyParty");
  }
}

void FriendBridge::receivedPartner(const nlohmann::json& msg, const std::string& cut, const std::string& code,
                                   bool pense) {
  // The presence of "foyer" and its text are kept apart: a null or numeric value gives a true flag
  // with no text, and pair treats that differently from an absent key.
  PartnerRequest r{newUUID(), cut, code, msg.contains("foyer"), text(msg, "foyer"), pense};
  // Pairing needs consent once a partner is set: someone else only asks.
  if (!tavoli.get() || tavoli.get()->code == code) {
    pair(r);
    return;
  }
  auto list = *incomingPartner;
  // A sender has one waiting entry at most. A repeat overwrites it in place, new id included, and
  // so is taken even when the list is full.
  auto same = std::find_if(list.begin(), list.end(), [&](const PartnerRequest& p) { return p.code == code; });
  if (same != list.end()) {
    *same = r;
  } else {
    if (list.size() >= kMaxPending) return;
    list.push_back(r);
  }
  incomingPartner.set(std::move(list));
  notice((cut.empty() ? std::string("Quelqu'un") : cut) + " veut partager Nuvelo avec toi");
}

void FriendBridge::pair(const PartnerRequest& r) {
  // Must come before setTavoli, because it compares the old partner's code with the new one. With
  // the key present nothing is forgotten, and the text, if there is one, is set below.
  if (tavoli.get() && tavoli.get()->code != r.code && !r.hasFoyerKey) forgetFoyer();
  setTavoli(r.name, r.code);
  if (r.foyer) setFoyer(*r.foyer);
  if (r.pense) {
    if (onTavoli) onTavoli(r.name.empty() ? "Solvie" : r.name);
  } else {
    // Needs the partner set above, since the kept tap goes to the current partner.
    flushTavoliLove();
  }
}

}  // namespace brim
