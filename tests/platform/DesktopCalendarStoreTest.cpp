#include "platform/CalendarStore.h"

#include "support/DecemberTime.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace brim {
namespace {

// The service's events and our folder's; the service's own files only when
// the service does not answer (it lists them itself otherwise).
TEST(DesktopCalendarStore, ReadsTheServiceFilesOnlyWithoutTheService) {
  using List = std::optional<std::vector<CalendarEvent>>;
  const CalendarEvent fromService{"Service", test::december(14, 9), test::december(14, 10)};
  const CalendarEvent fromOwn{"Dossier", test::december(15, 9), test::december(15, 10)};
  const CalendarEvent fromServiceFiles{"Service", test::december(14, 9), test::december(14, 10)};
  struct Case {
    const char* name;
    List service, own, serviceFiles, expected;
  };
  const Case cases[] = {
      {"service and our folder", std::vector{fromService}, std::vector{fromOwn}, std::vector{fromServiceFiles},
       std::vector{fromService, fromOwn}},
      {"service with nothing in range", std::vector<CalendarEvent>{}, std::nullopt, std::vector{fromServiceFiles},
       std::vector<CalendarEvent>{}},
      {"no service: the files", std::nullopt, std::vector{fromOwn}, std::vector{fromServiceFiles},
       std::vector{fromOwn, fromServiceFiles}},
      {"no calendar anywhere", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto service = std::make_shared<FakeCalendarStore>();
    auto own = std::make_shared<FakeCalendarStore>();
    auto files = std::make_shared<FakeCalendarStore>();
    service->list = c.service;
    own->list = c.own;
    files->list = c.serviceFiles;
    DesktopCalendarStore store(service, own, files);
    EXPECT_EQ(store.events(test::december(13, 0), test::december(30, 10)), c.expected);
    EXPECT_EQ(files->reads, c.service ? 0 : 1);
  }
}

// Read in stages, the files come before the service: at first our folder
// and the service's own files, while the service has not answered yet; once
// it has, our folder and its last answer (within the range read), with the
// service's files left alone. The whole answer follows as in one stage.
TEST(DesktopCalendarStore, TheFilesComeFirstAndTheServiceJoinsWhenItAnswers) {
  using List = std::optional<std::vector<CalendarEvent>>;
  const CalendarEvent service1{"Service", test::december(14, 9), test::december(14, 10)};
  const CalendarEvent service2{"Ajouté", test::december(16, 9), test::december(16, 10)};
  const CalendarEvent early{"Tôt", test::december(2, 9), test::december(2, 10)};  // before the second range
  const CalendarEvent own{"Dossier", test::december(15, 9), test::december(15, 10)};
  const CalendarEvent serviceFile{"Service", test::december(14, 9), test::december(14, 10)};
  struct Step {
    const char* name;
    WallTime from;
    List service;         // its answer
    List expectedEarly;   // none: no early list
    List expectedWhole;
    int serviceFileReads;  // in all, so far
  };
  const Step steps[] = {
      {"the service not answered yet: our folder and its files", test::december(1, 0), std::vector{service1, early},
       std::vector{own, serviceFile}, std::vector{service1, early, own}, 1},
      {"answered before: its last answer within the range, not its files", test::december(13, 0),
       std::vector{service1, service2}, std::vector{service1, own}, std::vector{service1, service2, own}, 1},
      {"no answer this time: the last answer first, then the files", test::december(13, 0), std::nullopt,
       std::vector{service1, service2, own}, std::vector{own, serviceFile}, 2},
      {"its last answer forgotten", test::december(13, 0), std::vector<CalendarEvent>{}, std::vector{own, serviceFile},
       std::vector{own}, 3},
  };
  auto service = std::make_shared<FakeCalendarStore>();
  auto ownFolder = std::make_shared<FakeCalendarStore>();
  auto files = std::make_shared<FakeCalendarStore>();
  ownFolder->list = std::vector{own};
  files->list = std::vector{serviceFile};
  DesktopCalendarStore store(service, ownFolder, files);
  for (auto& step : steps) {
    SCOPED_TRACE(step.name);
    // The service answers only once the early list is out.
    service->hold();
    std::mutex m;
    std::condition_variable cv;
    List seenEarly;
    int earlyCalls = 0, serviceWaiting = -1;
    List whole;
    std::thread reader([&] {
      whole = store.eventsInStages(step.from, test::december(30, 10), [&](const std::vector<CalendarEvent>& list) {
        std::lock_guard lock(m);
        seenEarly = list;
        ++earlyCalls;
        cv.notify_all();
      });
    });
    {
      std::unique_lock lock(m);
      cv.wait_for(lock, std::chrono::seconds(10), [&] { return earlyCalls > 0; });
    }
    // Told before the service answered: its read is still held.
    for (int i = 0; i < 3000 && service->waiting() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    serviceWaiting = service->waiting();
    service->list = step.service;
    service->release();
    reader.join();
    EXPECT_EQ(earlyCalls, step.expectedEarly ? 1 : 0);
    EXPECT_EQ(serviceWaiting, 1) << "the early list waited for the service";
    EXPECT_EQ(seenEarly, step.expectedEarly);
    EXPECT_EQ(whole, step.expectedWhole);
    EXPECT_EQ(files->reads, step.serviceFileReads);
  }
}

}  // namespace
}  // namespace brim
