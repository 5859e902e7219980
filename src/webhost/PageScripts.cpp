/*
 * Builds the JavaScript text the host injects and turns a finished script's value into a JSON
 * reply. shim() and forwarder() are the two ends of one DOM event, so both need the same
 * eventName; a post crosses it as the JSON text of a two-string array, channel then body.
 * evaluated() and answerOf() are joined by kErrorKey: the first files a thrown error under it, the
 * second looks for it. Nothing is kept here between calls.
 */
#include "PageScripts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>

namespace PageScripts {

namespace {

// The key of the object an evaluated script that threw answers with.
constexpr const char* kErrorKey = "brimlet:script-error";
// In UTF-16 units, as left() counts; maxBytes is compared with UTF-8 bytes.
constexpr qsizetype kLongestError = 1000;

// A JSON document holds an array or object, not a bare string, so s travels in an array and the
// brackets are cut off: a"b gives ["a\"b"], then "a\"b", quotes included, ready to paste into a
// script.
QString literal(const QString& s) {
  QByteArray a = QJsonDocument(QJsonArray{s}).toJson(QJsonDocument::Compact);
  return QString::fromUtf8(a.mid(1, a.size() - 2));
}

}  // namespace

// Each call draws 128 new bits, so one result must be kept and given to both shim() and
// forwarder().
QString secretEventName() {
  quint64 a = QRandomGenerator::system()->generate64(), b = QRandomGenerator::system()->generate64();
  return "brimlet-" + QString::number(a, 16) + QString::number(b, 16);
}

// A body JSON cannot express (undefined, a function, a cyclic object) is posted as null rather
// than lost.
QString shim(const QString& eventName) {
  // Everything it calls later is taken now, before the page can replace it.
  return R"((function(){
  if (window.webkit && window.webkit.messageHandlers) return;
  var stringify = JSON.stringify, apply = Reflect.apply, Custom = CustomEvent,
      dispatch = EventTarget.prototype.dispatchEvent, target = window, name = )" +
         literal(eventName) + R"(;
  function post(channel, body) {
    var json = null, text;
    try { json = stringify(body === undefined ? null : body); } catch (e) {}
    if (typeof json !== "string") json = "null";
    try { text = stringify([channel, json]); } catch (e) { return; }
    try { apply(dispatch, target, [new Custom(name, {detail: text})]); } catch (e) {}
  }
  var handlers = new Proxy({}, {get: function(_, key) {
    var channel = typeof key === "string" ? key : "";
    return {postMessage: function(body) { post(channel, body); }};
  }});
  Object.defineProperty(window, "webkit", {value: Object.freeze({messageHandlers: handlers})});
})();)";
}

// Posts that come before the channel is ready wait in order, up to 256; later ones are dropped.
QString forwarder(const QString& eventName) {
  return R"((function(){
  var queue = [], host = null;
  window.addEventListener()" +
         literal(eventName) + R"(, function(e) {
    var text = e.detail, m;
    if (typeof text !== "string") return;
    try { m = JSON.parse(text); } catch (x) { return; }
    if (!Array.isArray(m) || m.length !== 2 || typeof m[0] !== "string" || typeof m[1] !== "string") return;
    if (host) host.post(m[0], m[1]);
    else if (queue.length < 256) queue.push(m);
  });
  new QWebChannel(qt.webChannelTransport, function(channel) {
    host = channel.objects.brimletHost;
    queue.splice(0).forEach(function(m) { host.post(m[0], m[1]); });
  });
})();)";
}

// The line break after script matters: without it, a script ending in a // comment would swallow
// the closing brace. Turning e into text can itself throw, and then t stays "error".
QString evaluated(const QString& script) {
  // A try statement's completion value is its block's, or its catch
  // block's: no function of the page's world is needed to tell them apart.
  return "try {\n" + script + "\n} catch (e) { let t = \"error\"; try { t = \"\" + e; } catch (f) {} ({" +
         literal(kErrorKey) + ": t}); }";
}

QJsonObject answerOf(const QVariant& value, qsizetype maxBytes) {
  const QJsonValue v = QJsonValue::fromVariant(value);
  if (v.isObject()) {
    const QJsonObject o = v.toObject();
    // An object with further keys beside kErrorKey is an ordinary value.
    if (o.size() == 1 && o.contains(kErrorKey)) {
      const QJsonValue e = o.value(kErrorKey);
      return {{"ok", false}, {"error", e.isString() ? e.toString().left(kLongestError) : QString("error")}};
    }
  }
  // The array lets a bare value be written too: 5 gives [5], then 5. The size is checked without
  // the brackets, and exactly maxBytes still passes.
  QByteArray text = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
  text = text.mid(1, text.size() - 2);
  if (text.size() > maxBytes) return {{"ok", false}, {"error", "the answer is too large"}};
  return {{"ok", true}, {"json", QString::fromUtf8(text)}};
}

// Reading the origin of a frame from elsewhere throws, and the outer catch makes that null; nested
// frames are checked by recursion.
const char* const kFramesOrigin = R"((function(){
  try {
    var o = location.origin;
    if (!o || o === "null") return null;
    var same = function(w) {
      for (var i = 0; i < w.frames.length; i++) {
        var f = w.frames[i];
        if (f.location.origin !== o || !same(f)) return false;
      }
      return true;
    };
    return same(window) ? o : null;
  } catch (e) { return null; }
})())";

}  // namespace PageScripts
