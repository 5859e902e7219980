// Proving a shared code without showing it: both sides agree only when they
// hold the same code, session and channel, and nothing sent back or replayed
// proves anything.
#include "platform/CPace.h"

#include <gtest/gtest.h>

#include <string>

namespace brim {
namespace {

using Role = CPace::Role;

struct Side {
  std::string code = "AB12CD";
  std::string channel = "advertiser digest|inviter digest";
};

// What each side concludes from a clean exchange: whether its share was
// taken and whether it accepts the other's confirmation.
struct Outcome {
  bool initiatorTook, responderTook, initiatorConvinced, responderConvinced;
};

Outcome exchange(const Side& i, const Side& r, const std::string& sessionId, const std::string& responderSessionId) {
  CPace initiator(Role::initiator, i.code, sessionId, i.channel);
  CPace responder(Role::responder, r.code, responderSessionId, r.channel);
  Outcome o{};
  o.responderTook = responder.receive(initiator.share());
  o.initiatorTook = initiator.receive(responder.share());
  o.initiatorConvinced = initiator.confirms(responder.confirmation());
  o.responderConvinced = responder.confirms(initiator.confirmation());
  return o;
}

TEST(CPace, BothSidesAgreeOnlyOnTheSameCodeSessionAndChannel) {
  struct Case {
    const char* name;
    Side initiator, responder;
    bool sameSession;
    bool agree;
  };
  const Case cases[] = {
      {"same code", {}, {}, true, true},
      {"another code", {}, {.code = "AB12CE"}, true, false},
      {"a code that is a prefix", {.code = "AB12C"}, {}, true, false},
      {"empty code against a code", {.code = ""}, {}, true, false},
      // A relay in the middle shows each side another certificate.
      {"another channel", {}, {.channel = "relay digest|inviter digest"}, true, false},
      {"the channel's parts swapped", {}, {.channel = "inviter digest|advertiser digest"}, true, false},
      {"another session", {}, {}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string sid = CPace::newSessionId();
    const Outcome o = exchange(c.initiator, c.responder, sid, c.sameSession ? sid : CPace::newSessionId());
    // Shares are valid points whatever the code: a share tells nothing about it.
    EXPECT_TRUE(o.initiatorTook);
    EXPECT_TRUE(o.responderTook);
    EXPECT_EQ(o.initiatorConvinced, c.agree);
    EXPECT_EQ(o.responderConvinced, c.agree);
  }
}

TEST(CPace, SharesAreFreshEachSession) {
  const std::string sid = CPace::newSessionId();
  CPace a(Role::initiator, "AB12CD", sid, "c"), b(Role::initiator, "AB12CD", sid, "c");
  EXPECT_NE(a.share(), b.share());
  EXPECT_EQ(CPace::newSessionId().size(), CPace::kSessionIdBytes);
  EXPECT_NE(CPace::newSessionId(), CPace::newSessionId());
}

TEST(CPace, AShareOrConfirmationSentBackToItsAuthorFails) {
  const std::string sid = CPace::newSessionId();
  {
    SCOPED_TRACE("the initiator's own share mirrored");
    CPace initiator(Role::initiator, "AB12CD", sid, "c");
    EXPECT_FALSE(initiator.receive(initiator.share()));
    EXPECT_FALSE(initiator.confirms(initiator.confirmation()));
  }
  {
    SCOPED_TRACE("the confirmation mirrored in a keyed session");
    CPace initiator(Role::initiator, "AB12CD", sid, "c");
    CPace responder(Role::responder, "AB12CD", sid, "c");
    ASSERT_TRUE(initiator.receive(responder.share()));
    ASSERT_TRUE(responder.receive(initiator.share()));
    EXPECT_FALSE(initiator.confirms(initiator.confirmation()));
    EXPECT_FALSE(responder.confirms(responder.confirmation()));
    EXPECT_TRUE(responder.confirms(initiator.confirmation()));  // the real one still does
  }
}

TEST(CPace, AReplayedShareAndConfirmationFail) {
  // A peer that watched one good session plays its messages to new sessions.
  const std::string sid = CPace::newSessionId();
  CPace oldInitiator(Role::initiator, "AB12CD", sid, "c");
  CPace oldResponder(Role::responder, "AB12CD", sid, "c");
  ASSERT_TRUE(oldResponder.receive(oldInitiator.share()));
  ASSERT_TRUE(oldInitiator.receive(oldResponder.share()));
  ASSERT_TRUE(oldResponder.confirms(oldInitiator.confirmation()));

  {
    SCOPED_TRACE("the initiator's messages to a new responder, same session id");
    CPace responder(Role::responder, "AB12CD", sid, "c");
    ASSERT_TRUE(responder.receive(oldInitiator.share()));
    EXPECT_FALSE(responder.confirms(oldInitiator.confirmation()));
  }
  {
    SCOPED_TRACE("the responder's messages to a new initiator");
    CPace initiator(Role::initiator, "AB12CD", CPace::newSessionId(), "c");
    ASSERT_TRUE(initiator.receive(oldResponder.share()));
    EXPECT_FALSE(initiator.confirms(oldResponder.confirmation()));
  }
  {
    SCOPED_TRACE("a second share in the same session");
    CPace responder(Role::responder, "AB12CD", sid, "c");
    CPace other(Role::initiator, "AB12CD", sid, "c");
    ASSERT_TRUE(responder.receive(oldInitiator.share()));
    EXPECT_FALSE(responder.receive(other.share()));
  }
}

TEST(CPace, SharesThatAreNoPointOrTheIdentityAreRefused) {
  struct Case {
    const char* name;
    CPace::Share share;
  };
  CPace::Share ones{};
  ones.fill(0xff);
  CPace::Share notCanonical{};
  notCanonical[0] = 1;  // an odd encoding is never a ristretto255 point
  const Case cases[] = {{"zeros (the identity)", CPace::Share{}}, {"all ones", ones}, {"odd encoding", notCanonical}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CPace responder(Role::responder, "AB12CD", CPace::newSessionId(), "c");
    EXPECT_FALSE(responder.receive(c.share));
    EXPECT_FALSE(responder.confirms(CPace::Confirmation{}));
  }
}

}  // namespace
}  // namespace brim
