/*
 * Turns clicks, typing and shelf changes into sends and receives on the bridge. sendAction() sets
 * code and sendingURL together and syncSend() clears them together, leaving the bridge's reset to
 * its caller. entryChanged() passes the typed text through normalizedEntry() and asks for the file
 * once the code is full.
 */
#include "files/view/DropPanel.h"

#include "base/GlibHandles.h"

#include <glib.h>

#include <algorithm>

namespace brim {

namespace {

bool isMark(gunichar c) {
  auto t = g_unichar_type(c);
  return t == G_UNICODE_SPACING_MARK || t == G_UNICODE_ENCLOSING_MARK || t == G_UNICODE_NON_SPACING_MARK;
}

bool isLetterOrNumber(gunichar c) {
  switch (g_unichar_type(c)) {
    case G_UNICODE_LOWERCASE_LETTER:
    case G_UNICODE_MODIFIER_LETTER:
    case G_UNICODE_OTHER_LETTER:
    case G_UNICODE_TITLECASE_LETTER:
    case G_UNICODE_UPPERCASE_LETTER:
    case G_UNICODE_DECIMAL_NUMBER:
    case G_UNICODE_LETTER_NUMBER:
    case G_UNICODE_OTHER_NUMBER: return true;
    default: return false;
  }
}

}  // namespace

std::string DropPanel::normalizedEntry(const std::string& typed) {
  // The walk below relies on valid UTF-8; anything else counts as nothing typed.
  if (!g_utf8_validate(typed.data(), gssize(typed.size()), nullptr)) return {};
  GCharPtr upper(g_utf8_strup(typed.data(), gssize(typed.size())));
  // Composed after upper-casing, so an e followed by a combining acute becomes the one letter É.
  GCharPtr composed(g_utf8_normalize(upper.get(), -1, G_NORMALIZE_NFC));
  if (!composed) return {};
  // A character is a letter or number with the marks that follow it.
  std::string out;
  std::size_t characters = 0;
  bool keepingMarks = false;
  for (const char* p = composed.get(); *p; p = g_utf8_next_char(p)) {
    gunichar c = g_utf8_get_char(p);
    const char* next = g_utf8_next_char(p);
    if (isMark(c)) {
      // A mark whose base was dropped, or that has none, goes too.
      if (keepingMarks) out.append(p, next);
      continue;
    }
    keepingMarks = false;
    if (!isLetterOrNumber(c)) continue;
    // Stops at the seventh letter or number rather than after the sixth, so the sixth keeps its
    // marks. "ab-12 cdef" gives "AB12CD".
    if (characters == kCodeLength) break;
    out.append(p, next);
    ++characters;
    keepingMarks = true;
  }
  return out;
}

// A send keeps its own file here even while the selection moves elsewhere.
std::optional<std::string> DropPanel::sendURL(const FileShelf& shelf) const {
  return sendingURL ? sendingURL : *shelf.selected;
}

bool DropPanel::sendMode(const FileShelf& shelf) const { return !code.empty() || shelf.selected->has_value(); }

bool DropPanel::syncSend(const FileShelf& shelf, const DropBridge::Phase& phase) {
  if (code.empty() || !sendingURL) return false;
  const auto& items = *shelf.items;
  const bool gone = std::find(items.begin(), items.end(), *sendingURL) == items.end();
  // Done and failed count as idle too, so selecting another file then clears the finished send.
  const bool idle = phase.kind != DropBridge::Phase::Kind::transferring;
  if (gone || (idle && *shelf.selected != sendingURL)) {
    code.clear();
    sendingURL.reset();
    return true;
  }
  return false;
}

void DropPanel::sendAction(const FileShelf& shelf, DropBridge& bridge) {
  // A code already present makes a second click do nothing.
  if (!code.empty() || !shelf.selected->has_value()) return;
  code = gen();
  sendingURL = **shelf.selected;
  bridge.send(*sendingURL, code);
}

void DropPanel::entryChanged(const std::string& typed, DropBridge& bridge) {
  entry = normalizedEntry(typed);
  // Counts as normalizedEntry() does, without the marks, since bytes would overcount letters such
  // as É.
  std::size_t characters = 0;
  for (const char* p = entry.c_str(); *p; p = g_utf8_next_char(p))
    if (!isMark(g_utf8_get_char(p))) ++characters;
  if (characters == kCodeLength) bridge.receive(entry);
}

}  // namespace brim
