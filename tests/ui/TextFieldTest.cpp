#include "base/ManualQueue.h"
#include "ui/Node.h"
#include "ui/TestHost.h"
#include "ui/TextFields.h"

#include <gtest/gtest.h>

using namespace brim;
using namespace brim::ui;

namespace {

// Searches depth first and returns the first text node under n, or null when there is none. The
// result points into the live tree, so fetch it again after an update.
const TextNode* shownText(Node* n) {
  if (!n) return nullptr;
  if (auto* t = dynamic_cast<TextNode*>(n)) return t;
  const TextNode* found = nullptr;
  n->forEachChild([&](Node& c) {
    // The walk has no early exit, so this guard keeps later children from replacing the first
    // match.
    if (!found) found = shownText(&c);
  });
  return found;
}

// Two stand-in fields in a column, as a view would place them, in a host
// that rebuilds when a field's look changes.
struct TwoFields {
  // Member order matters: the main queue is in place before the fields and host that are built
  // under it, and the builder reads the fields and styles declared above the host.
  ManualQueue queue;
  ScopedMainQueue scoped{queue};
  TextFields fields;
  TextFieldStyle nameStyle{"Ton nom...", Font::system(11), Color::white()};
  TextFieldStyle codeStyle{"Code ami", Font::system(10), Color::white()};
  View body() {
    return VStack({fields.field("name", nameStyle).view().tag("name"), fields.field("code", codeStyle).view().tag("code")}, 4)
        .frame(120, std::nullopt)
        .background(Rectangle(Color::black()));
  }
  TestHost host{[this](BuildContext&) { return body(); }, Size{120, 60}};
  // Declared last and so destroyed first: no notice can reach a host that is already gone.
  Subscription rebuild = fields.objectWillChange.connect([this] { host.host().invalidate(); });
  // The first update runs body(), which registers both fields; before it, looking one up by id
  // would have nothing to find.
  TwoFields() { host.update(); }
  DrawnTextField& drawn(const char* id) { return dynamic_cast<DrawnTextField&>(*fields.find(id)); }
};

TEST(TextField, ClickFocusesAndTypingReachesTheOwner) {
  TwoFields t;
  std::vector<std::string> edits;
  int submits = 0, focusAsked = 0;
  TextField& code = *t.fields.find("code");
  code.onChange = [&](const std::string& s) { edits.push_back(s); };
  code.onSubmit = [&] { ++submits; };
  t.fields.onFocus = [&] { ++focusAsked; };

  // Typing goes nowhere until a click focuses a field.
  EXPECT_EQ(t.fields.focusedStandIn(), nullptr);
  EXPECT_FALSE(t.drawn("code").type("12"));
  EXPECT_TRUE(edits.empty());

  t.host.tap("code");
  ASSERT_EQ(t.fields.focusedStandIn(), &t.drawn("code"));
  EXPECT_EQ(focusAsked, 1);
  EXPECT_TRUE(t.fields.focusedStandIn()->type("123\n456"));
  EXPECT_TRUE(t.fields.focusedStandIn()->pressReturn());
  // One call to type reports one edit however long the string, and the line break is dropped
  // rather than kept or taken as a submit.
  EXPECT_EQ(edits, std::vector<std::string>{"123456"});
  EXPECT_EQ(submits, 1);

  // The rebuilt tree shows the text, in the field's colour, and the caret.
  t.host.update();
  const TextNode* shown = shownText(t.host.find("code"));
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->text(), "123456");
  EXPECT_EQ(shown->style().color, Color::white());
  EXPECT_EQ(shown->style().font.size, 10);
  EXPECT_EQ(t.host.count("textField.caret"), 1);
}

TEST(TextField, OneFocusAtATime) {
  TwoFields t;
  t.host.tap("name");
  t.host.tap("code");
  EXPECT_FALSE(t.drawn("name").focused());
  EXPECT_TRUE(t.drawn("code").focused());
  // Focusing the second field took the focus from the first, so typing into the first is refused
  // even when it is called directly.
  EXPECT_FALSE(t.drawn("name").type("x"));
  t.host.update();
  EXPECT_EQ(t.host.count("textField.caret"), 1);
}

TEST(TextField, EmptyFieldShowsItsPlaceholderDimmed) {
  TwoFields t;
  const TextNode* shown = shownText(t.host.find("name"));
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->text(), "Ton nom...");
  EXPECT_LT(shown->style().color.alpha, 0.5);
  EXPECT_EQ(t.host.count("textField.caret"), 0);
  // Field and frame: the offered width, one line of the font high.
  EXPECT_EQ(t.host.frame("name").width, 120);
  EXPECT_EQ(t.host.frame("name").height, t.nameStyle.lineHeight());
}

TEST(TextField, SetTextIsABindingNotAnEdit) {
  TwoFields t;
  int edits = 0;
  TextField& name = *t.fields.find("name");
  name.onChange = [&](const std::string&) { ++edits; };
  // The owner sets text this way, so reporting it back through onChange would echo the owner's own
  // change.
  name.setText("Léa");
  EXPECT_EQ(name.text(), "Léa");
  EXPECT_EQ(edits, 0);
  t.host.update();
  EXPECT_EQ(shownText(t.host.find("name"))->text(), "Léa");
}

TEST(TextField, BackspaceErasesWholeCharacters) {
  TwoFields t;
  t.host.tap("name");
  DrawnTextField& f = t.drawn("name");
  struct Case {
    const char* typed;
    std::string after;
  };
  // In UTF-8 the é and the emoji take several bytes each, so erasing a single byte would leave a
  // broken string instead of "No" or "a".
  const Case cases[] = {{"Noé", "No"}, {"a👋", "a"}, {"x", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    f.setText("");
    ASSERT_TRUE(f.type(c.typed));
    ASSERT_TRUE(f.backspace());
    EXPECT_EQ(f.text(), c.after);
  }
  // The last case left the field empty, and backspace reports that there was nothing to erase.
  EXPECT_FALSE(f.backspace());
}

TEST(TextField, ReadOnlyFieldTakesNoTyping) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  TextFields fields;
  // The trailing false in the style is what makes this field read-only. It can still be focused
  // and set from code; only typing is refused.
  TextField& own = fields.field("own", TextFieldStyle{"", Font::system(9, Font::medium), Color::white(0.35), false});
  own.setText("123456");
  TestHost host([&](BuildContext&) { return own.view().frame(60, std::nullopt).tag("own"); }, {60, 20});
  host.tap("own");
  auto& drawn = dynamic_cast<DrawnTextField&>(own);
  EXPECT_TRUE(drawn.focused());
  EXPECT_FALSE(drawn.type("7"));
  EXPECT_EQ(own.text(), "123456");
}

TEST(TextField, HostingMakesEachFieldOnceUntilItChanges) {
  ManualQueue queue;
  ScopedMainQueue scoped(queue);
  // The smallest field a hosting could supply: it stores its text and never claims the focus.
  struct Hosted final : TextField {
    using TextField::TextField;
    View view() override { return Rectangle(Color::white()); }
    std::string text() const override { return t; }
    void setText(const std::string& s) override { t = s; }
    bool focused() const override { return false; }
    std::string t;
  };
  TextFields fields;
  std::vector<TextFieldStyle> made;
  // Recording each style handed to the hosting shows both how often a field is made and what it is
  // made from.
  fields.setHosting([&](const TextFieldStyle& s) -> std::unique_ptr<TextField> {
    made.push_back(s);
    return std::make_unique<Hosted>(s);
  });
  TextFieldStyle code{"Code ami", Font::system(10)};
  TextField* first = &fields.field("code", code);
  // Asking again with the same id and an equal style gives back the same object, so the hosting
  // runs once.
  EXPECT_EQ(&fields.field("code", code), first);
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0], code);
  EXPECT_NE(dynamic_cast<Hosted*>(first), nullptr);
  // A click reported by the native field reaches the registry's owner.
  int focusAsked = 0;
  fields.onFocus = [&] { ++focusAsked; };
  // The test never set this callback on the field; calling it shows that the registry wired it to
  // its own onFocus.
  first->onFocus();
  EXPECT_EQ(focusAsked, 1);

  // Without a hosting (or when it makes nothing), stand-ins.
  fields.setHosting({});
  // Changing the hosting empties the registry, so a pointer taken earlier, such as first, must not
  // be used from here on.
  EXPECT_EQ(fields.find("code"), nullptr);
  EXPECT_NE(dynamic_cast<DrawnTextField*>(&fields.field("code", code)), nullptr);
}

TEST(TextField, TypedTextIsDrawn) {
  TwoFields t;
  const Bitmap& before = t.host.render();
  // Counts bright pixels inside r. The frame's points serve directly as pixel indices, which holds
  // only at one pixel per point; red alone is enough because the text is white on black.
  auto lit = [](const Bitmap& b, Rect r) {
    int n = 0;
    for (int y = int(r.y); y < int(r.y + r.height); ++y)
      for (int x = int(r.x); x < int(r.x + r.width); ++x)
        if (b.pixel(x, y).r > 128) ++n;
    return n;
  };
  const Rect code = t.host.frame("code");
  // Counted before the next render, as before is only a reference to the host's bitmap.
  const int placeholder = lit(before, code);
  t.host.tap("code");
  t.fields.focusedStandIn()->type("888888");
  const Bitmap& after = t.host.render();
  // The dim placeholder lights nothing past half white; the typed digits do.
  EXPECT_EQ(placeholder, 0);
  EXPECT_GT(lit(after, code), 20);
}

TEST(TextField, TextAndPlaceholderSitWhereTheAlignmentSays) {
  struct Case {
    TextAlignment alignment;
    double expectedMid;  // of the shown text, in a 120-point field
  };
  // A positive expectedMid is a distance from the field's left edge; -1 and -2 are markers that
  // select the left-edge and right-edge checks below.
  for (const Case& c : {Case{TextAlignment::center, 60.0}, Case{TextAlignment::leading, -1}, Case{TextAlignment::trailing, -2}}) {
    ManualQueue queue;
    ScopedMainQueue scoped{queue};
    TextFields fields;
    TextFieldStyle style{"CODE", Font::system(18, Font::bold), Color::white()};
    style.alignment = c.alignment;
    TestHost host{[&](BuildContext&) { return fields.field("code", style).view().tag("code").frame(120, std::nullopt); }, Size{120, 40}};
    Subscription rebuild = fields.objectWillChange.connect([&] { host.host().invalidate(); });
    host.update();
    // The empty pass measures the placeholder, the second the typed text, so both must follow the
    // same alignment.
    for (const char* typed : {"", "AB12"}) {
      if (*typed) {
        host.tap("code");
        fields.focusedStandIn()->type(typed);
        // Dropping the focus again means both passes measure an unfocused field.
        fields.focusedStandIn()->setFocused(false);
        host.update();
      }
      const Rect field = host.frame("code");
      const Rect text = host.frame("textField.text");
      // Rules out an empty or collapsed text frame, which could meet the position checks by
      // accident.
      ASSERT_GT(text.width, 10) << typed;
      if (c.expectedMid > 0) {
        EXPECT_NEAR(text.x + text.width / 2, field.x + c.expectedMid, 0.5) << typed;
      } else if (c.expectedMid == -1) {
        EXPECT_NEAR(text.x, field.x, 0.5) << typed;
      } else {
        EXPECT_NEAR(text.x + text.width, field.x + field.width, 0.5) << typed;
      }
    }
  }
}

}  // namespace
