// The dashboard's calendar over the desktop's calendar service as a real
// peer (a private bus with its two programs), in virtual time, on Wednesday
// 16 December 2026 at 10:00 in Paris.
#include "DashboardFixture.h"
#include "support/CalendarCases.h"
#include "support/CalendarService.h"
#include "base/WorkQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>

using namespace brim;
using namespace brim::ui;
using brim::test::december;
using brim::test::onIsland;
using brim::test::textIn;
using namespace std::chrono_literals;

namespace {

struct CalendarFromService : test::DashboardFixture {
  test::CalendarService service;  // the private bus, before the store or the root uses one

  void SetUp() override {
    ASSERT_TRUE(service.busUp());
    DashboardFixture::SetUp();
    system.calendar = std::make_shared<EdsCalendarStore>();
  }
  // Waits until the calendar jobs queued so far have ended and their results
  // have been applied.
  void drainCalendar() {
    auto done = std::make_shared<std::atomic<bool>>(false);
    WorkQueue::named("vey.calendar").async([done] { MainQueue::main().post([done] { done->store(true); }); });
    ASSERT_TRUE(queue.runUntil([&] { return done->load(); }));
  }
};

// An event added through the service tomorrow at 10:00 is in the published
// events and puts a dot under tomorrow's cell; one added later shows at the
// next poll; once the service has stopped, the next poll publishes nothing,
// and ends.
TEST_F(CalendarFromService, EventOfTheServiceInTheStripUntilTheServiceStops) {
  ASSERT_TRUE(service.start());
  ASSERT_TRUE(service.openCalendar());
  ASSERT_TRUE(service.add({test::vevent("UID:demain\r\nSUMMARY:Réunion d’équipe\r\nDTSTART:20261217T100000\r\n"
                                        "DTEND:20261217T110000\r\n")}));
  model = AppRoot::create(platform());
  model->data.start();
  drainCalendar();
  const std::vector<EventInfo> expected{{"Réunion d’équipe", december(17, 10), december(17, 11)}};
  EXPECT_EQ(*model->data.events, expected);

  TestHost host(
      [this](BuildContext&) {
        return onIsland(inputs());
      },
      Size{480, 272}, 2);
  host.update();
  auto dots = host.host().findByTag("dashboard.dot");
  ASSERT_EQ(dots.size(), 1u);
  Node* tomorrow = nullptr;
  for (Node* n : host.host().findByTag("dashboard.day"))
    if (textIn(n) == "17") tomorrow = n;
  ASSERT_NE(tomorrow, nullptr);
  EXPECT_LT(std::fabs(dots[0]->frame().midX() - tomorrow->frame().midX()), 1.0);
  EXPECT_GT(dots[0]->frame().y, tomorrow->frame().maxY());
  host.tap(Point{tomorrow->frame().midX(), tomorrow->frame().midY()});
  for (int i = 0; i < 20; ++i) {
    queue.advance(Seconds(0.05));
    host.update();
  }
  std::vector<std::string> card;
  for (const char* tag : {"dashboard.event.title", "dashboard.event.time"})
    for (Node* n : host.host().findByTag(tag)) card.push_back(textIn(n));
  EXPECT_EQ(card, (std::vector<std::string>{"Réunion d’équipe", "10:00"}));
  const Bitmap& b = host.render();
  if (const char* dir = std::getenv("TMPDIR")) b.writePng(std::string(dir) + "/dashboard-calendar.png");

  // An event added meanwhile in the desktop's calendar shows at the next poll.
  ASSERT_TRUE(service.add({test::vevent("UID:apres\r\nSUMMARY:Dîner\r\nDTSTART:20261218T200000\r\n"
                                        "DTEND:20261218T220000\r\n")}));
  queue.advance(300s);
  drainCalendar();
  const std::vector<EventInfo> both{expected[0], {"Dîner", december(18, 20), december(18, 22)}};
  EXPECT_EQ(*model->data.events, both);

  service.stop();
  int published = 0;
  auto sub = model->data.events.observe([&](auto&) { ++published; });
  queue.advance(300s);
  drainCalendar();
  EXPECT_EQ(published, 0);
  EXPECT_EQ(*model->data.events, both);  // kept as the last poll that found calendars left them
}

}  // namespace
