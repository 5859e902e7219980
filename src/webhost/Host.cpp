/*
 * Runs a web page in a Qt WebEngine view for another program and talks to it in JSON objects over
 * a link. Ops come in through handle(), which loads pages, runs scripts, settles permissions and
 * places the view; what happens to the page goes back as events. Questions and answers are matched
 * by id: a navigation waits for its answer on the spot, while media requests, evaluations and
 * probes stay in tables until settled. When the renderer ends, the waiting evaluations and probes
 * get their replies first, then the last load is repeated or the end is reported.
 */
#include "Host.h"

#include "HostFrames.h"
#include "HostPage.h"
#include "Offstage.h"
#include "PageScripts.h"
#include "RendererWatch.h"

#include <QApplication>
#include <QFile>
#include <QJsonValue>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWindow>

#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <unistd.h>

namespace {

std::optional<QString> text(const QJsonObject& o, const char* key) {
  const QJsonValue v = o.value(QLatin1String(key));
  if (!v.isString()) return std::nullopt;
  return v.toString();
}

std::optional<bool> flag(const QJsonObject& o, const char* key) {
  const QJsonValue v = o.value(QLatin1String(key));
  if (!v.isBool()) return std::nullopt;
  return v.toBool();
}

// A whole number from 0 to max, or none.
std::optional<double> whole(const QJsonObject& o, const char* key, double max) {
  const QJsonValue v = o.value(QLatin1String(key));
  if (!v.isDouble()) return std::nullopt;
  const double d = v.toDouble();
  // JSON numbers are doubles: 7 passes, 1.5 and -1 do not. The bound also lets callers cast the
  // result to their integer type without overflow.
  if (!std::isfinite(d) || d < 0 || d > max || std::floor(d) != d) return std::nullopt;
  return d;
}

std::optional<int> id(const QJsonObject& o) {
  auto d = whole(o, "id", std::numeric_limits<int>::max());
  if (!d) return std::nullopt;
  return int(*d);
}

// The port is added only when the URL names one. A URL without a host, such as about:blank, gives
// an empty text.
QString originOf(const QUrl& u) {
  if (!u.isValid() || u.host().isEmpty()) return {};
  QString s = u.scheme() + "://" + u.host();
  if (u.port() != -1) s += ":" + QString::number(u.port());
  return s;
}

}  // namespace

Host::Host(int fd, int framesFd) : link_(fd) {
  // A page that cannot reach the program is of no use: the host goes at once.
  link_.onClosed = [] { ::_exit(0); };
  auto* profile = new QWebEngineProfile(this);  // off the record: nothing kept on disk
  page_ = new HostPage(profile, &view_);
  view_.setPage(page_);
  // A right click shows no menu of the engine's own.
  view_.setContextMenuPolicy(Qt::NoContextMenu);
  view_.resize(360, 203);
  // Drawn into memory, the view is on no desktop (Qt's offscreen platform):
  // it shows as it is.
  if (framesFd < 0) offstage_ = new Offstage(view_);
  // Shown, yet under a window that never is: the page runs as a seen one.
  view_.show();
  // Either offstage_ or frames_ is made, not both: a descriptor of 0 or more picks the frames, and
  // the embed op then does nothing.
  if (framesFd >= 0) frames_ = new HostFrames(view_, framesFd, this);

  auto* s = page_->settings();
  s->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, true);
  s->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
  s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
  s->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, false);

  posts_.onPost = [this](const QString& channel, const QString& json) {
    link_.send({{"ev", "msg"}, {"name", channel}, {"json", json}}, HostLink::Kind::post);
  };
  installScripts();

  page_->ask = [this](const QUrl& url, bool window) { return askNavigation(url, window); };
  renderer_ = new RendererWatch(*page_);
  renderer_->setParent(this);
  // Only notes the reason. rendererTerminated() takes it later and reports an overrun like any
  // other end, since a cut alone loads again.
  renderer_->onOverrun = [this](const char*) { ending_ = Ending::overrun; };
  capture_.onChanged = [this](bool live) { link_.send({{"ev", "capture"}, {"on", live}}); };
  cut_.setSingleShot(true);
  cut_.setInterval(kCutGraceMs);
  connect(&cut_, &QTimer::timeout, this, [this] {
    // The last poll may be up to one period old, so the threads are looked at afresh before a
    // renderer is ended for a capture that is already over.
    capture_.check();
    if (!capture_.heldByRenderer()) return;
    std::fprintf(stderr, "brimlet-webhost: the replaced page still captured the screen: its renderer ended\n");
    renderer_->refresh();
    // Noted only when end() reports success; otherwise a later, unrelated crash would be taken for
    // the cut and load the page again.
    if (renderer_->end()) ending_ = Ending::cut;
  });
  // A question asked of a document that has gone may never be answered.
  connect(page_, &QWebEnginePage::urlChanged, this, [this] { renderer_->forgetQuestion(); });
  connect(page_, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
    renderer_->forgetQuestion();
    renderer_->refresh();
    switch (info.status()) {
      case QWebEngineLoadingInfo::LoadStartedStatus:
        rendererGone_ = false;
        link_.send({{"ev", "started"}});
        break;
      case QWebEngineLoadingInfo::LoadSucceededStatus:
        // Both events go out together when the load succeeds; the commit is not reported earlier
        // on its own.
        link_.send({{"ev", "committed"}});
        link_.send({{"ev", "finished"}});
        break;
      case QWebEngineLoadingInfo::LoadStoppedStatus:
        link_.send({{"ev", "failed"}, {"error", replaced_ ? "cancelled" : "stopped"}});
        break;
      case QWebEngineLoadingInfo::LoadFailedStatus:
        link_.send({{"ev", "failed"},
                    {"error", info.errorString().isEmpty() ? QString("failed") : info.errorString().left(1000)}});
        break;
    }
    // The mark serves one loading signal: a stop that comes after it is told as "stopped" again.
    replaced_ = false;
  });
  connect(page_, &QWebEnginePage::renderProcessTerminated, this,
          [this](QWebEnginePage::RenderProcessTerminationStatus, int) { rendererTerminated(); });
  connect(page_, &QWebEnginePage::featurePermissionRequested, this,
          [this](const QUrl& origin, QWebEnginePage::Feature f) { askMedia(origin, f); });

  // Set last, as handle() uses the page, the renderer watch and the handlers prepared above.
  link_.onOp = [this](const QJsonObject& op) { handle(op); };
}

Host::~Host() { delete embedder_; }

// Starts a load and keeps the request, so that rendererTerminated() can repeat it after a cut.
void Host::loadPage(const Load& load) {
  lastLoad_ = load;
  // Read before the new load starts: if one was still running, the stop it gets is reported as
  // "cancelled", not "stopped".
  replaced_ = page_->isLoading();
  if (load.html.isNull())
    page_->load(QUrl(load.url));
  else
    page_->setHtml(load.html, QUrl(load.base));
  // The page that goes may not let its capture go: it has a moment, not
  // more (counted from the first load that replaces it).
  if (capture_.heldByRenderer() && !cut_.isActive()) cut_.start();
}

void Host::rendererTerminated() {
  // Taken and reset in one step, so the next termination starts without a reason.
  const Ending ending = std::exchange(ending_, Ending::none);
  // The renderer the timer was meant for is gone; left running, it could fire on the next one.
  cut_.stop();
  // Until the next load, no renderer answers: a script gets its error at once.
  rendererGone_ = true;
  renderer_->refresh();
  capture_.rendererEnded();
  answerWaiting();
  // Ended to let the program's page load: it loads, in a new renderer.
  if (ending == Ending::cut && lastLoad_) {
    // heldByRenderer() is false by now, so this load does not start the cut timer again.
    loadPage(*lastLoad_);
    return;
  }
  link_.send({{"ev", "ended"}});
}

void Host::answerWaiting() {
  // Callbacks of the old renderer carry the old number and are dropped. An evaluation with id 5
  // begun in generation 2 is answered here; should its callback still come, it finds 3 and sends
  // nothing, even if id 5 is in use again.
  ++generation_;
  for (int n : std::exchange(evaluating_, {}))
    link_.send({{"ev", "eval"}, {"id", n}, {"ok", false}, {"error", "the page's process ended"}});
  for (int n : std::exchange(probing_, {})) link_.send({{"ev", "probe"}, {"id", n}, {"origin", QJsonValue()}});
}

void Host::installScripts() {
  // Asked for once and given to both scripts. They run in separate script worlds, which share the
  // document but not their globals, so both must know the same event name.
  const QString event = PageScripts::secretEventName();
  QFile js(":/qtwebchannel/qwebchannel.js");
  js.open(QIODevice::ReadOnly);
  QWebEngineScript forwarder;
  forwarder.setName("brimlet-forwarder");
  // The channel library comes first in the same source, so its definitions are there when the
  // forwarder runs.
  forwarder.setSourceCode(QString::fromUtf8(js.readAll()) + "\n" + PageScripts::forwarder(event));
  forwarder.setInjectionPoint(QWebEngineScript::DocumentCreation);
  forwarder.setWorldId(PageScripts::kHostWorld);
  forwarder.setRunsOnSubFrames(true);
  page_->scripts().insert(forwarder);

  QWebEngineScript shim;
  shim.setName("brimlet-shim");
  shim.setSourceCode(PageScripts::shim(event));
  shim.setInjectionPoint(QWebEngineScript::DocumentCreation);
  shim.setWorldId(QWebEngineScript::MainWorld);
  shim.setRunsOnSubFrames(true);
  page_->scripts().insert(shim);

  channel_.registerObject("brimletHost", &posts_);
  // The channel's transport is offered in the host's world only; scripts of the page's own world
  // do not see it.
  page_->setWebChannel(&channel_, PageScripts::kHostWorld);
}

void Host::malformed(const char* op) {
  if (warnedMalformed_) return;
  warnedMalformed_ = true;
  std::fprintf(stderr, "brimlet-webhost: ignored a malformed %s op (and will say no more)\n", op);
}

void Host::handle(const QJsonObject& o) {
  const QString op = text(o, "op").value_or(QString());
  if (op == "load") {
    auto url = text(o, "url");
    if (!url) return malformed("load");
    loadPage({*url, QString(), QString()});
  } else if (op == "html") {
    auto html = text(o, "html");
    auto base = text(o, "base");
    if (!html || !base) return malformed("html");
    // Never a null text: a null html is what tells a url load.
    loadPage({QString(), html->isNull() ? QString("") : *html, *base});
  } else if (op == "stop") {
    page_->triggerAction(QWebEnginePage::Stop);
  } else if (op == "eval") {
    auto n = id(o);
    auto script = text(o, "script");
    const bool answer = flag(o, "answer").value_or(true);
    if (!n) return malformed("eval");
    // With an id the program can still be told of the error; without one, above, there is nothing
    // to address a reply to.
    if (!script) {
      malformed("eval");
      link_.send({{"ev", "eval"}, {"id", *n}, {"ok", false}, {"error", "no script"}});
      return;
    }
    // No id is kept for this form, so nothing is sent back, not even when the renderer ends.
    if (!answer) {
      page_->runJavaScript(*script, QWebEngineScript::MainWorld);
      return;
    }
    if (rendererGone_) {
      link_.send({{"ev", "eval"}, {"id", *n}, {"ok", false}, {"error", "the page's process ended"}});
      return;
    }
    // The host lives as long as the process: the answer never outlives it.
    evaluating_.insert(*n);
    page_->runJavaScript(PageScripts::evaluated(*script), QWebEngineScript::MainWorld,
                         [this, n, generation = generation_](const QVariant& v) {
      // Fails when answerWaiting() has already replied for this id, so each evaluation is answered
      // once.
      if (generation != generation_ || !evaluating_.erase(*n)) return;
      QJsonObject r = PageScripts::answerOf(v, HostLink::kLargestEvent / 2);
      r["ev"] = "eval";
      r["id"] = *n;
      // A refused event would leave the id open at the program's end, so a short error goes in its
      // place.
      if (!link_.send(r)) link_.send({{"ev", "eval"}, {"id", *n}, {"ok", false}, {"error", "the answer is too large"}});
    });
  } else if (op == "probe") {
    auto n = id(o);
    if (!n) return malformed("probe");
    if (rendererGone_) {
      link_.send({{"ev", "probe"}, {"id", *n}, {"origin", QJsonValue()}});
      return;
    }
    probing_.insert(*n);
    page_->runJavaScript(PageScripts::kFramesOrigin, PageScripts::kHostWorld,
                         [this, n, generation = generation_](const QVariant& v) {
      if (generation != generation_ || !probing_.erase(*n)) return;
      // Any result but a text means the origin is not known, and goes out as null.
      const bool known = v.typeId() == QMetaType::QString;
      link_.send({{"ev", "probe"}, {"id", *n}, {"origin", known ? QJsonValue(v.toString().left(2000)) : QJsonValue()}});
    });
  } else if (op == "channel") {
    auto name = text(o, "name");
    auto on = flag(o, "on");
    if (!name || !on) return malformed("channel");
    if (*on) posts_.channels.insert(*name);
    else posts_.channels.erase(*name);
  } else if (op == "media") {
    auto n = id(o);
    auto grant = flag(o, "grant");
    if (!n || !grant) return malformed("media");
    auto it = media_.find(*n);
    // An id that was never asked, or was answered before, changes nothing.
    if (it == media_.end()) return;
    // Copied, because the entry is erased before the feature is looked at again below.
    const QWebEnginePage::Feature f = it->second.second;
    page_->setFeaturePermission(it->second.first, f,
                                *grant ? QWebEnginePage::PermissionGrantedByUser : QWebEnginePage::PermissionDeniedByUser);
    media_.erase(it);
    if (*grant && (f == QWebEnginePage::DesktopVideoCapture || f == QWebEnginePage::DesktopAudioVideoCapture))
      capture_.granted();
  } else if (op == "focus") {
    // The page takes the focus as far as this process goes; the desktop's
    // focus stays where it is.
    QApplication::setActiveWindow(&view_);
    view_.setFocus();
  } else if (op == "embed") {
    auto window = whole(o, "window", double(std::numeric_limits<quint32>::max()));
    if (!window || *window == 0) return malformed("embed");
    // A second embed, a host that sends frames, or a platform other than X11 leaves the view where
    // it is.
    if (embedder_ || !offstage_ || QGuiApplication::platformName() != "xcb") return;
    // The program's window (an XEmbed socket, which sizes and shows it) takes the view.
    embedder_ = QWindow::fromWinId(WId(*window));
    offstage_->placeView(embedder_);
  } else if (op == "shown") {
    auto on = flag(o, "on");
    if (!on) return malformed("shown");
    // Hidden, the page stops drawing; a video in it stops costing.
    if (offstage_ && offstage_->viewEmbedded()) view_.setVisible(*on);
  } else if (op != "policy") {
    // A policy op is what askNavigation() waits for; one that arrives here is dropped without a
    // warning.
    malformed("unknown");
  }
}

// Holds the navigation until the program decides: the call returns only when awaitOp() does, and
// anything but a "go" of true means no.
bool Host::askNavigation(const QUrl& url, bool window) {
  // Navigation and media questions share this counter, so an id never stands for one of each.
  const int n = ++lastId_;
  // A question too large to ask is answered no.
  if (!link_.send({{"ev", "nav"}, {"id", n}, {"url", url.toString()}, {"window", window}})) return false;
  // A missing op or id compares as unequal, so a malformed op is not taken for the answer.
  auto answer = link_.awaitOp([n](const QJsonObject& o) { return text(o, "op") == QString("policy") && id(o) == n; });
  if (!answer) return false;
  return flag(*answer, "go").value_or(false);
}

void Host::askMedia(const QUrl& origin, QWebEnginePage::Feature f) {
  const bool display = f == QWebEnginePage::DesktopVideoCapture || f == QWebEnginePage::DesktopAudioVideoCapture;
  const bool camera = f == QWebEnginePage::MediaVideoCapture || f == QWebEnginePage::MediaAudioVideoCapture;
  const bool microphone = f == QWebEnginePage::MediaAudioCapture || f == QWebEnginePage::MediaAudioVideoCapture ||
                          f == QWebEnginePage::DesktopAudioVideoCapture;
  // Other features are refused at once, without asking the program.
  if (!display && !camera && !microphone) {
    page_->setFeaturePermission(origin, f, QWebEnginePage::PermissionDeniedByUser);
    return;
  }
  const int n = ++lastId_;
  // A screen request with sound goes out as display alone: DesktopAudioVideoCapture sets
  // microphone above, but is sent with display true and microphone false.
  if (!link_.send({{"ev", "media"},
                   {"id", n},
                   {"origin", originOf(origin)},
                   {"main", originOf(page_->url())},
                   {"display", display},
                   {"camera", camera},
                   {"microphone", microphone && !display}})) {
    page_->setFeaturePermission(origin, f, QWebEnginePage::PermissionDeniedByUser);
    return;
  }
  // Qt settles a permission by origin and feature, so both are kept for the media op that brings
  // this id back.
  media_[n] = {origin, f};
}
