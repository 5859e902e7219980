// Outgoing operations: friend requests, answers, invitations, partner taps
// and pet signals, with the panel's status text.
#include "friends/FriendBridge.h"

#include <chrono>

namespace brim {

void FriendBridge::show(const std::string& text) {
  // The text is replaced at once and cleared after kStatusTime; the pending clear is held in
  // statusWork_, which each new text overwrites.
  status.set(text);
  statusWork_ = MainQueue::main().after(kStatusTime, weakly(shared_from_this(), [](FriendBridge& b) {
    b.status.set(std::nullopt);
  }));
}

void FriendBridge::sendFriendRequest(const std::string& raw) {
  BRIM_ASSERT_MAIN();
  std::string code = typedCode(raw);
  if (code.size() != 6) return show("Un code ami a 6 chiffres");
  if (code == *myCode) return show("C'est ton propre code 🙂");
  for (const auto& f : *friends)
    if (f.code == code) return show("Déjà dans tes amis");
  // Recorded and saved before sending, because received honours an acceptance only for codes in
  // this set. The code stays there even when the send fails.
  pendingOut_.insert(code);
  savePending();
  send(code, {{"type", "friend_request"}, {"name", *myName}, {"code", *myCode}},
       weakly(shared_from_this(), [](FriendBridge& b, bool ok) {
         // A false result covers no connection, an unsendable message, a refusal by the relay and
         // a missing acknowledgement alike.
         b.show(ok ? "Demande envoyée" : "Pas connecté : réessaie quand son Brimlet est ouvert");
       }));
}

void FriendBridge::accept(const FriendRequest& r) {
  BRIM_ASSERT_MAIN();
  FriendRequest req = r;  // r may live in the list changed below
  // The friend is added whatever becomes of the message below. If that one is lost, a repeated
  // request from them finds them in the friends list and received answers it again.
  addFriend({req.name, req.code});
  auto list = *incomingRequests;
  std::erase_if(list, [&](const FriendRequest& x) { return x.id == req.id; });
  incomingRequests.set(std::move(list));
  send(req.code, {{"type", "friend_accept"}, {"name", *myName}, {"code", *myCode}}, [](bool) {});
}

// Nothing is sent to the other side, and the code is not remembered, so a later request from it
// can be listed again.
void FriendBridge::decline(const FriendRequest& r) {
  BRIM_ASSERT_MAIN();
  auto list = *incomingRequests;
  std::erase_if(list, [id = r.id](const FriendRequest& x) { return x.id == id; });
  incomingRequests.set(std::move(list));
}

void FriendBridge::acceptPartner(const PartnerRequest& r) {
  BRIM_ASSERT_MAIN();
  // The copy keeps the request usable after the list that may own r is replaced; pair reads it
  // last.
  PartnerRequest req = r;
  auto list = *incomingPartner;
  std::erase_if(list, [&](const PartnerRequest& x) { return x.id == req.id; });
  incomingPartner.set(std::move(list));
  pair(req);
}

void FriendBridge::declinePartner(const PartnerRequest& r) {
  BRIM_ASSERT_MAIN();
  auto list = *incomingPartner;
  std::erase_if(list, [id = r.id](const PartnerRequest& x) { return x.id == id; });
  incomingPartner.set(std::move(list));
}

// An unknown id removes nothing, but the list is still set again.
void FriendBridge::dismissCast(const std::string& id) {
  auto list = *incomingCast;
  std::erase_if(list, [&](const CastRequest& x) { return x.id == id; });
  incomingCast.set(std::move(list));
}

void FriendBridge::dismissParty(const std::string& id) {
  auto list = *incomingParty;
  std::erase_if(list, [&](const PartyRequest& x) { return x.id == id; });
  incomingParty.set(std::move(list));
}

void FriendBridge::sendCastRequest(const std::string& code, const std::string& castCode) {
  BRIM_ASSERT_MAIN();
  // The code goes out unchecked; the receiving side ignores one that is empty or longer than 12
  // graphemes.
  send(code, {{"type", "cast_request"}, {"name", *myName}, {"castCode", castCode}},
       weakly(shared_from_this(), [](FriendBridge& b, bool ok) {
         b.show(ok ? "Invitation VeyCast envoyée" : "Ton ami n'est pas connecté");
       }));
}

void FriendBridge::sendPartyRequest(const std::string& code, const std::string& partyCode) {
  BRIM_ASSERT_MAIN();
  send(code, {{"type", "party_request"}, {"name", *myName}, {"partyCode", partyCode}},
       weakly(shared_from_this(), [](FriendBridge& b, bool ok) {
         b.show(ok ? "Invitation VeyParty envoyée" : "Ton ami n'est pas connecté");
       }));
}

void FriendBridge::sendTavoliLove(std::function<void(bool)> done) {
  BRIM_ASSERT_MAIN();
  if (!tavoli.get()) {
    // Without a partner there is nobody to retry for, so nothing is kept.
    if (done) done(false);
    return;
  }
  auto self = weak_from_this();
  // The bridge is locked inside the callback rather than around it, so done runs even when the
  // bridge is gone. A failed tap leaves its time behind for flushTavoliLove.
  send(tavoli.get()->code, {{"type", "notch_love"}, {"name", *myName}}, [self, done = std::move(done)](bool ok) {
    if (auto b = self.lock(); b && !ok) b->setPendingLove(MainQueue::main().wallNow());
    if (done) done(ok);
  });
}

void FriendBridge::flushTavoliLove() {
  auto kept = pendingLove();
  if (!kept || !tavoli.get()) return;
  // Age is measured on the wall clock from the time of the failed tap. One older than
  // kLoveKeptSeconds is forgotten rather than delivered late.
  double age = std::chrono::duration<double>(MainQueue::main().wallNow() - *kept).count();
  if (age > kLoveKeptSeconds) {
    setPendingLove(std::nullopt);
    return;
  }
  send(tavoli.get()->code, {{"type", "notch_love"}, {"name", *myName}},
       weakly(shared_from_this(), [](FriendBridge& b, bool ok) {
         // Cleared only once delivery is confirmed; after a failure it waits for the next flush,
         // on reconnection or on pairing.
         if (ok) b.setPendingLove(std::nullopt);
       }));
}

void FriendBridge::sendNuveloMaj(const std::string& quoi) {
  BRIM_ASSERT_MAIN();
  if (!tavoli.get()) return;
  // Sent once with the result ignored: a lost update is not retried.
  send(tavoli.get()->code, {{"type", "nuvelo_maj"}, {"name", *myName}, {"code", *myCode}, {"quoi", quoi}},
       [](bool) {});
}

}  // namespace brim
