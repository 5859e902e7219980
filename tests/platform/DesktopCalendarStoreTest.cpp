#include "platform/CalendarStore.h"

#include "support/DecemberTime.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace brim
