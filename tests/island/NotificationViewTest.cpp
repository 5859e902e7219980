/*
 * Renders the notification page alone in a 320 × 80 host and checks which text it picks and where
 * the mascot sits. The text is the last notice's body, or its title when the body is empty, under
 * a fixed heading.
 */
#include "island/views/NotificationView.h"

#include "IslandFixture.h"
#include "TreeProbe.h"

using namespace brim;
using brim::test::IslandFixture;
using namespace brim::test;

using NotificationPage = IslandFixture;

TEST_F(NotificationPage, ShowsTheLastNoticeBesideTheMascot) {
  NotificationView page(model->notices, ui::Color::rgb(0.42, 0.55, 1.0), screens);
  ui::TestHost h([&](ui::BuildContext&) { return page.body().tag("page"); }, {320, 80});
  // The page is hosted outside the island here, so the store's change signal is wired to
  // invalidate the host by hand.
  auto sub = model->notices.objectWillChange.connect([&] { h.host().invalidate(); });
  h.update();
  EXPECT_EQ(textOf(h.find("title")), "Assistant IA");
  EXPECT_EQ(textOf(h.find("text")), "Tâche terminée");
  EXPECT_EQ(h.frame("page"), (Rect{0, 0, 320, 80}));
  Rect mascot = h.frame("mascot");
  EXPECT_EQ(mascot.width, 48);
  EXPECT_EQ(mascot.x, 20);  // pushed to the leading side, inside the margin
  EXPECT_LT(mascot.maxX() + 15.9, h.frame("title").x);

  model->notices.push(VeyNotif(VeyNotif::Source::disk, "Clé USB", ""));
  h.update();
  EXPECT_EQ(textOf(h.find("text")), "Clé USB");  // the title when the body is empty
  model->notices.pushNotif("Claude a terminé ✅");
  h.update();
  EXPECT_EQ(textOf(h.find("text")), "Claude a terminé ✅");
  EXPECT_EQ(textOf(h.find("title")), "Assistant IA");
}
