// The desktop's calendar service as a real peer: a private bus with
// evolution-source-registry and evolution-calendar-factory, a local calendar
// of the service, events added through it.
#include "platform/CalendarStore.h"

#include "support/CalendarCases.h"
#include "support/CalendarService.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace brim {
namespace {

// A read that answers, given a loaded machine: a read may miss one of its
// time limits there (the next poll reads again), not three in a row.
std::optional<std::vector<CalendarEvent>> answeredRead(EdsCalendarStore& store) {
  std::optional<std::vector<CalendarEvent>> events;
  for (int attempt = 0; attempt < 3 && !events; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::seconds(2));
    events = store.events(test::rangeStart(), test::rangeEnd());
  }
  return events;
}

using namespace std::chrono_literals;

// What a read may cost when the service is gone: finding it (5 s), with room
// for a loaded machine.
constexpr auto kGoneReadLimit = 30s;
// A frozen service: the read's own limit (60 s), with room.
constexpr auto kFrozenReadLimit = 90s;

TEST(EdsCalendarStore, PlacesEventsInTheLocalZone) {
  test::CalendarService service;
  ASSERT_TRUE(service.busUp());
  ASSERT_TRUE(service.start());
  ASSERT_TRUE(service.openCalendar());
  EdsCalendarStore store;
  for (auto& c : test::calendarCases()) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(service.add(c.components));
    for (const char* zone : test::kZones) {
      SCOPED_TRACE(zone);
      test::ScopedZone scoped(zone);
      auto events = answeredRead(store);
      ASSERT_TRUE(events.has_value());
      EXPECT_EQ(test::listed(*events), c.expected.at(zone));
    }
    ASSERT_TRUE(service.clear());
  }
}

// A store destroyed while its read waits on a service that answers nothing
// ends that read and waits for it: once the service answers again, nothing
// of the old read happens. The only trace a read leaves outside is the line
// of a calendar skipped for too many occurrences, so the calendar holds one
// such event: each read tells it once.
TEST(EdsCalendarStore, AStoreGoneWhileItsReadIsOutLeavesNothingBehind) {
  test::CalendarService service;
  ASSERT_TRUE(service.busUp());
  ASSERT_TRUE(service.start());
  ASSERT_TRUE(service.openCalendar());
  ASSERT_TRUE(service.add({test::vevent("UID:minutes\r\nSUMMARY:Chaque minute\r\nDTSTART:20261214T000000\r\n"
                                        "DTEND:20261214T000100\r\nRRULE:FREQ=MINUTELY;COUNT=1001\r\n")}));
  auto skippedLines = [](const std::string& err) {
    std::size_t n = 0;
    for (std::size_t at = 0; (at = err.find("calendar skipped (too many occurrences)", at)) != std::string::npos; ++at) ++n;
    return n;
  };
  auto store = std::make_unique<EdsCalendarStore>(Seconds{3});
  // Warm: the registry and the calendar's client are open, so the read
  // below waits in the calendar's own answer. A read that opens them may
  // go on past the 3 s it is given, as on a loaded machine: what counts is
  // that it ended having read the calendar (its line), not when.
  std::string warming;
  for (int attempt = 0; attempt < 3 && skippedLines(warming) == 0; ++attempt) {
    testing::internal::CaptureStderr();
    (void)store->events(test::rangeStart(), test::rangeEnd());
    bool ended = false;
    for (auto until = std::chrono::steady_clock::now() + kFrozenReadLimit; !ended && std::chrono::steady_clock::now() < until;) {
      ended = !store->reading();
      if (!ended) std::this_thread::sleep_for(100ms);
    }
    warming += testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ended) << "the warming read never ended";
  }
  ASSERT_EQ(skippedLines(warming), 1u) << warming;

  // Nothing is out now: each read from here on says its line once.
  testing::internal::CaptureStderr();
  service.freeze();
  EXPECT_EQ(store->events(test::rangeStart(), test::rangeEnd()), std::nullopt) << "given up at its limit";
  auto began = std::chrono::steady_clock::now();
  store.reset();
  const Seconds destroying = std::chrono::steady_clock::now() - began;
  service.resume();

  // A read of a store of its own, answered: the service has answered what
  // it was asked before it too.
  EdsCalendarStore fresh;
  auto again = answeredRead(fresh);
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(again.has_value()) << err;
  EXPECT_EQ(skippedLines(err), 1u) << err;
  // Not the read's own limits (10 s a calendar): the read was told to end.
  EXPECT_LT(destroying.count(), 8.0);
}

// No service: no calendars. One that comes later is found at the next read;
// one that stops is gone at the next read, which does not hang.
TEST(EdsCalendarStore, FollowsTheServiceComingAndGoing) {
  test::CalendarService service;
  ASSERT_TRUE(service.busUp());
  EdsCalendarStore store;
  EXPECT_EQ(store.events(test::rangeStart(), test::rangeEnd()), std::nullopt);

  ASSERT_TRUE(service.start());
  ASSERT_TRUE(service.openCalendar());
  ASSERT_TRUE(service.add({test::vevent("UID:later\r\nSUMMARY:Réunion\r\nDTSTART:20261217T100000\r\n"
                                        "DTEND:20261217T110000\r\n")}));
  auto events = answeredRead(store);
  ASSERT_TRUE(events.has_value());
  EXPECT_EQ(test::listed(*events), std::vector<std::string>{"Réunion 17/12 10:00–17/12 11:00"});

  service.stop();
  auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(store.events(test::rangeStart(), test::rangeEnd()), std::nullopt);
  EXPECT_LT(std::chrono::steady_clock::now() - began, kGoneReadLimit);
}

// A service that keeps its names on the bus but answers nothing (frozen)
// costs a read its time limits, not for ever; once it answers again, so do
// the reads.
TEST(EdsCalendarStore, AServiceThatAnswersNothingDoesNotHoldTheRead) {
  test::CalendarService service;
  ASSERT_TRUE(service.busUp());
  ASSERT_TRUE(service.start());
  ASSERT_TRUE(service.openCalendar());
  ASSERT_TRUE(service.add({test::vevent("UID:gel\r\nSUMMARY:Réunion\r\nDTSTART:20261217T100000\r\n"
                                        "DTEND:20261217T110000\r\n")}));
  EdsCalendarStore store;
  ASSERT_TRUE(answeredRead(store).has_value());

  service.freeze();
  auto began = std::chrono::steady_clock::now();
  auto frozen = store.events(test::rangeStart(), test::rangeEnd());
  auto took = std::chrono::steady_clock::now() - began;
  EXPECT_TRUE(!frozen || frozen->empty());
  EXPECT_LT(took, kFrozenReadLimit);
  service.resume();
  // The call given up comes back now; then reads find the calendar again.
  std::optional<std::vector<CalendarEvent>> again;
  auto until = std::chrono::steady_clock::now() + 120s;
  while (!again && std::chrono::steady_clock::now() < until) {
    again = store.events(test::rangeStart(), test::rangeEnd());
    if (!again) std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(test::listed(*again), std::vector<std::string>{"Réunion 17/12 10:00–17/12 11:00"});
}

}  // namespace
}  // namespace brim
