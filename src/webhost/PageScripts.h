#pragma once
// The scripts the host puts into its page, and how it reads their answers.
//
// Two worlds: the page's own (main) world, where the page's scripts and
// objects live, and a world of the host's that the page cannot reach, which
// shares only the document with it.
// - The page posts through window.webkit.messageHandlers.<name>.postMessage,
//   a shim in the main world. The shim turns the body into JSON text with the
//   functions it took at the document's creation, before any script of the
//   page ran, and hands name and text to the host's world as a string on a
//   DOM event whose name is a secret of this process. There a listener
//   checks them and passes them on over the web channel, which lives in the
//   host's world only: the page can neither see the channel nor call it.
// - The program's scripts run in the main world (they call the page's
//   objects), inside a try statement: its completion value is the script's,
//   or, when the script throws, an object that names the error. The value
//   comes back through the engine's own conversion and is written as JSON by
//   the host (answerOf): no script of the page, nor any global it could
//   replace, takes part in it.
#include <QJsonObject>
#include <QString>
#include <QVariant>

namespace PageScripts {

// The world the host's own scripts and the web channel live in.
constexpr quint32 kHostWorld = 1;

// The main-world shim, for a DOM event named eventName.
QString shim(const QString& eventName);
// The host's-world listener that forwards posts to the channel object
// "brimletHost" (with qwebchannel.js before it).
QString forwarder(const QString& eventName);
// A name no page can guess, for this process.
QString secretEventName();

// script, ready to run in the main world.
QString evaluated(const QString& script);
// What an evaluated script answered: {"ok": true, "json": text} or
// {"ok": false, "error": text}; a value whose JSON is over maxBytes is an error.
QJsonObject answerOf(const QVariant& value, qsizetype maxBytes);

// Every frame's origin when they all share the main frame's, else null; for
// the host's world.
extern const char* const kFramesOrigin;

}  // namespace PageScripts
