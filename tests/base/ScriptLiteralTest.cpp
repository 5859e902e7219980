/*
 * Checks the functions that turn any text into a JSON or AppleScript string literal, so that the
 * text cannot end the literal and run as code. Tables fix the exact output for both. The JSON form
 * is also put inside scripts that a real JavaScript engine runs in a child process, and the string
 * it gives back must equal the input.
 */
#include "base/ScriptLiteral.h"
#include "support/BuildPaths.h"

#include <gtest/gtest.h>
#include <gio/gio.h>

#include <memory>
#include <optional>
#include <string>

using namespace brim;

namespace {

// Evaluates script text in a real JavaScript engine, run as its own process,
// and gives its string result.
std::optional<std::string> evaluateString(const std::string& script) {
  GError* err = nullptr;
  GSubprocess* p = g_subprocess_new(
      static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDIN_PIPE | G_SUBPROCESS_FLAGS_STDOUT_PIPE), &err,
      brim::paths::kJsEval, nullptr);
  if (!p) {
    ADD_FAILURE() << err->message;
    g_error_free(err);
    return std::nullopt;
  }
  GBytes* in = g_bytes_new(script.data(), script.size());
  GBytes* out = nullptr;
  std::optional<std::string> result;
  // Writes the whole script, closes the child's input and collects its output until the end, so
  // neither side can block on a full pipe.
  if (g_subprocess_communicate(p, in, nullptr, &out, nullptr, &err)) {
    // A child that ends with another status or by a signal leaves the result empty, and the
    // caller's comparison then fails.
    if (g_subprocess_get_if_exited(p) && g_subprocess_get_exit_status(p) == 0) {
      gsize n = 0;
      // GLib may give a null pointer when there are no bytes, hence the swap for an empty text
      // below.
      auto* d = static_cast<const char*>(g_bytes_get_data(out, &n));
      result = std::string(d ? d : "", n);
    }
  } else {
    ADD_FAILURE() << err->message;
    g_error_free(err);
  }
  if (out) g_bytes_unref(out);
  g_bytes_unref(in);
  g_object_unref(p);
  return result;
}

}  // namespace

TEST(ScriptLiteral, JsonLiteralTable) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  };
  // The control characters are given with the length 8 because the last one is NUL, at which a
  // plain C string would stop. In the last row \xFF and \xC3 are each ill-formed, so two
  // replacement characters come out.
  const Case cases[] = {
      {"empty", "", R"("")"},
      {"quote, backslash and slash each get a backslash", R"(a"b\c/d)", R"("a\"b\\c\/d")"},
      {"letters outside ASCII stand as themselves", "Chloé 🎧 «ça»", "\"Chloé 🎧 «ça»\""},
      {"control characters", std::string("\n\r\t\b\f\x01\x1F\0", 8), R"("\n\r\t\b\f\u0001\u001f\u0000")"},
      {"line and paragraph separators", "a\u2028b\u2029c", R"("a\u2028b\u2029c")"},
      {"a closing script tag cannot appear", "</script><!--<script>",
       R"("\u003c\/script>\u003c!--\u003cscript>")"},
      {"ill-formed UTF-8 becomes U+FFFD", "a\xFF\xC3", "\"a\xEF\xBF\xBD\xEF\xBF\xBD\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(jsonStringLiteral(c.in), c.out);
  }
}

TEST(ScriptLiteral, JavaScriptReadsTheLiteralBackExactly) {
  std::string every;
  // Starts at 1, so this text holds each ASCII character but NUL, which the table above covers.
  for (int c = 1; c < 0x80; ++c) every += static_cast<char>(c);
  const std::string texts[] = {
      "",
      every,
      "Chloé 🎧 — l’été\u2028à\u2029Paris",
      "');alert(1);//",
      "\"+alert(1)+\"",
      "</script><script>alert(1)</script>",
      "\\u0041 \\\\ \\",
      "${1+1} `tick`",
  };
  for (const auto& s : texts) {
    SCOPED_TRACE(s);
    std::string lit = jsonStringLiteral(s);
    // Without any '<' the literal can neither close the script element around it nor open a
    // comment in a page.
    EXPECT_EQ(lit.find('<'), std::string::npos);
    EXPECT_EQ(evaluateString("(function(){ var s = " + lit + "; return s; })()"), s);
    // The page's functions get it as an argument the same way.
    EXPECT_EQ(evaluateString("String(" + lit + ")"), s);
  }
}

TEST(ScriptLiteral, AppleScriptLiteralTable) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  };
  // Quotes and backslashes are escaped on their own: the two characters \" become \\\", a doubled
  // backslash and then an escaped quote. Escaping the quote alone would give \\", where the quote
  // ends the literal.
  const Case cases[] = {
      {"empty", "", R"("")"},
      {"plain title", "Ne me quitte pas", R"("Ne me quitte pas")"},
      {"quote", R"(Say "hi")", R"("Say \"hi\"")"},
      {"backslash before a quote cannot end the literal", R"(a\" & (do shell script "x") & ")",
       R"("a\\\" & (do shell script \"x\") & \"")"},
      {"trailing backslash", R"(C:\)", R"("C:\\")"},
      {"letters outside ASCII and line breaks stay", "Zaz\n– l’été", "\"Zaz\n– l’été\""},
      {"ill-formed UTF-8 becomes U+FFFD", "x\x80", "\"x\xEF\xBF\xBD\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(appleScriptStringLiteral(c.in), c.out);
  }
}
