// brimlet-webhost: one web page in Qt WebEngine, for a program that has no
// WebRTC of its own. Qt's event loop and Chromium's processes stay in this
// process; the program drives it over the socket it hands in as fd 3, with
// length-prefixed JSON (4 bytes, big-endian, then one object).
//
// Program to host:  load{url} html{html,base} stop eval{id,script}
//                   channel{name,on} policy{id,go} media{id,grant} probe{id}
//                   focus embed{window} shown{on}
// Host to program:  started committed finished failed{error} ended
//                   eval{id,ok,json,error} msg{name,json} nav{id,url,window}
//                   media{id,origin,main,display,camera,microphone} probe{id,origin}
//
// A navigation's answer is awaited here (Chromium asks synchronously); the
// other messages read meanwhile are handled afterwards. The host ends when
// the socket closes or the program dies.
#include <QApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QWebChannel>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <QWindow>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

constexpr int kSocket = 3;
constexpr qsizetype kLargestMessage = 64 << 20;

bool writeAll(const QByteArray& b) {
  const char* p = b.constData();
  qsizetype left = b.size();
  while (left > 0) {
    ssize_t n = ::write(kSocket, p, size_t(left));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    left -= n;
  }
  return true;
}

void send(const QJsonObject& o) {
  QByteArray body = QJsonDocument(o).toJson(QJsonDocument::Compact);
  quint32 n = quint32(body.size());
  char head[4] = {char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
  if (!writeAll(QByteArray(head, 4) + body)) ::_exit(0);
}

// What the page's posts reach: the shim calls post(name, json).
class Bridge : public QObject {
  Q_OBJECT
 public:
  std::set<QString> channels;
 public slots:
  void post(const QString& name, const QString& json) {
    if (channels.count(name)) send({{"ev", "msg"}, {"name", name}, {"json", json}});
  }
};

// window.webkit.messageHandlers.<name>.postMessage(body), as the pages
// expect it, over the web channel; posts made before it is up wait.
constexpr const char* kShim = R"((function(){
  if (window.webkit && window.webkit.messageHandlers) return;
  var queue = [], host = null;
  function post(name, body) {
    var json;
    try { json = JSON.stringify(body === undefined ? null : body); } catch (e) { json = "null"; }
    if (host) host.post(name, json); else queue.push([name, json]);
  }
  var handlers = new Proxy({}, {get: function(_, name) {
    return {postMessage: function(body) { post(String(name), body); }};
  }});
  Object.defineProperty(window, "webkit", {value: Object.freeze({messageHandlers: handlers})});
  new QWebChannel(qt.webChannelTransport, function(channel) {
    host = channel.objects.brimletHost;
    queue.splice(0).forEach(function(m) { host.post(m[0], m[1]); });
  });
})();)";

// The value of a script as JSON text, or its error; run in the page's world.
QString wrapped(const QString& script) {
  QString literal = QString::fromUtf8(QJsonDocument(QJsonObject{{"s", script}}).toJson(QJsonDocument::Compact));
  return "(function(){var o=" + literal +
         ";try{var v=(0,eval)(o.s);var j;try{j=JSON.stringify(v);}catch(e){j=undefined;}"
         "return JSON.stringify({ok:true,json:j===undefined?'null':j});}"
         "catch(e){return JSON.stringify({ok:false,error:String(e)});}})()";
}

// Every frame's origin when they all share the main frame's, else null; run
// in a world of its own.
constexpr const char* kProbe = R"((function(){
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

class Page : public QWebEnginePage {
 public:
  using QWebEnginePage::QWebEnginePage;
  std::function<bool(const QUrl&, bool)> ask;

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override {
    (void)isMainFrame;
    return ask ? ask(url, false) : true;
  }
  QWebEnginePage* createWindow(WebWindowType) override {
    // Asked only: a new window never opens.
    if (ask) ask(QUrl(), true);
    return nullptr;
  }
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& m, int line, const QString& src) override {
    if (qEnvironmentVariableIsSet("BRIMLET_WEBHOST_CONSOLE")) fprintf(stderr, "page: %s (%s:%d)\n", qPrintable(m), qPrintable(src), line);
  }
};

QString originOf(const QUrl& u) {
  if (!u.isValid() || u.host().isEmpty()) return {};
  QString s = u.scheme() + "://" + u.host();
  if (u.port() != -1) s += ":" + QString::number(u.port());
  return s;
}

class Host : public QObject {
 public:
  Host() {
    auto* profile = new QWebEngineProfile(this);  // off the record: nothing kept on disk
    page_ = new Page(profile, &view_);
    view_.setPage(page_);
    // Drawn but never mapped: the page runs as a seen one (capture, focus)
    // without a window of its own on the desktop.
    view_.setAttribute(Qt::WA_DontShowOnScreen, true);
    view_.resize(360, 203);
    view_.show();
    auto* s = page_->settings();
    s->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, true);
    s->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);

    channel_.registerObject("brimletHost", &bridge_);
    page_->setWebChannel(&channel_, QWebEngineScript::MainWorld);
    QFile js(":/qtwebchannel/qwebchannel.js");
    js.open(QIODevice::ReadOnly);
    QWebEngineScript script;
    script.setName("brimlet-shim");
    script.setSourceCode(QString::fromUtf8(js.readAll()) + "\n" + kShim);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(true);
    page_->scripts().insert(script);

    page_->ask = [this](const QUrl& url, bool window) { return askNavigation(url, window); };
    connect(page_, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
      switch (info.status()) {
        case QWebEngineLoadingInfo::LoadStartedStatus:
          send({{"ev", "started"}});
          break;
        case QWebEngineLoadingInfo::LoadSucceededStatus:
          send({{"ev", "committed"}});
          send({{"ev", "finished"}});
          break;
        case QWebEngineLoadingInfo::LoadStoppedStatus:
          send({{"ev", "failed"}, {"error", replaced_ ? "cancelled" : "stopped"}});
          break;
        case QWebEngineLoadingInfo::LoadFailedStatus:
          send({{"ev", "failed"}, {"error", info.errorString().isEmpty() ? "failed" : info.errorString()}});
          break;
      }
      replaced_ = false;
    });
    connect(page_, &QWebEnginePage::renderProcessTerminated, this,
            [](QWebEnginePage::RenderProcessTerminationStatus, int) { send({{"ev", "ended"}}); });
    connect(page_, &QWebEnginePage::featurePermissionRequested, this,
            [this](const QUrl& origin, QWebEnginePage::Feature f) { askMedia(origin, f); });

    notifier_ = new QSocketNotifier(kSocket, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
      if (!readSome()) QCoreApplication::exit(0);
      drain();
    });
  }

 private:
  // Reads what is there; false at the end of the socket.
  bool readSome() {
    char buf[65536];
    ssize_t n;
    do n = ::read(kSocket, buf, sizeof buf); while (n < 0 && errno == EINTR);
    if (n <= 0) return n < 0 && errno == EAGAIN;
    in_.append(buf, n);
    while (in_.size() >= 4) {
      auto* p = reinterpret_cast<const unsigned char*>(in_.constData());
      qsizetype len = (qsizetype(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
      if (len > kLargestMessage) return false;
      if (in_.size() < 4 + len) break;
      ops_.push_back(QJsonDocument::fromJson(in_.mid(4, len)).object());
      in_.remove(0, 4 + len);
    }
    return true;
  }
  void drain() {
    if (draining_) return;
    draining_ = true;
    while (!ops_.empty()) {
      QJsonObject o = ops_.front();
      ops_.pop_front();
      handle(o);
    }
    draining_ = false;
  }
  void handle(const QJsonObject& o) {
    const QString op = o["op"].toString();
    if (op == "load") {
      replaced_ = page_->isLoading();
      page_->load(QUrl(o["url"].toString()));
    } else if (op == "html") {
      replaced_ = page_->isLoading();
      page_->setHtml(o["html"].toString(), QUrl(o["base"].toString()));
    } else if (op == "stop") {
      page_->triggerAction(QWebEnginePage::Stop);
    } else if (op == "eval") {
      int id = o["id"].toInt();
      page_->runJavaScript(wrapped(o["script"].toString()), QWebEngineScript::MainWorld, [id](const QVariant& v) {
        QJsonObject r = QJsonDocument::fromJson(v.toString().toUtf8()).object();
        if (r.isEmpty()) r = {{"ok", false}, {"error", "no result"}};
        r["ev"] = "eval";
        r["id"] = id;
        send(r);
      });
    } else if (op == "probe") {
      int id = o["id"].toInt();
      page_->runJavaScript(kProbe, QWebEngineScript::ApplicationWorld, [id](const QVariant& v) {
        send({{"ev", "probe"}, {"id", id}, {"origin", v.isNull() ? QJsonValue() : QJsonValue(v.toString())}});
      });
    } else if (op == "channel") {
      if (o["on"].toBool()) bridge_.channels.insert(o["name"].toString());
      else bridge_.channels.erase(o["name"].toString());
    } else if (op == "media") {
      auto it = media_.find(o["id"].toInt());
      if (it == media_.end()) return;
      page_->setFeaturePermission(it->second.first, it->second.second,
                                  o["grant"].toBool() ? QWebEnginePage::PermissionGrantedByUser
                                                      : QWebEnginePage::PermissionDeniedByUser);
      media_.erase(it);
    } else if (op == "focus") {
      view_.activateWindow();
      view_.setFocus();
    } else if (op == "embed") {
      embed(WId(o["window"].toDouble()));
    } else if (op == "shown") {
      // Hidden, the page stops drawing; a video in it stops costing.
      if (embedded_) view_.setVisible(o["on"].toBool());
    }
  }
  bool askNavigation(const QUrl& url, bool window) {
    int id = ++lastId_;
    send({{"ev", "nav"}, {"id", id}, {"url", url.toString()}, {"window", window}});
    // Read until the answer; everything else read meanwhile waits its turn.
    std::deque<QJsonObject> held;
    for (;;) {
      while (!ops_.empty()) {
        QJsonObject o = ops_.front();
        ops_.pop_front();
        if (o["op"].toString() == "policy" && o["id"].toInt() == id) {
          ops_.insert(ops_.begin(), held.begin(), held.end());
          if (!ops_.empty()) QMetaObject::invokeMethod(this, [this] { drain(); }, Qt::QueuedConnection);
          return o["go"].toBool();
        }
        held.push_back(o);
      }
      fcntl0(false);
      bool open = readSome();
      fcntl0(true);
      if (!open) ::_exit(0);
    }
  }
  static void fcntl0(bool nonblocking);
  // The view moves into the program's window (an XEmbed socket, which sizes
  // it); until then it is drawn offscreen, shown, so that the page runs as
  // a seen one.
  void embed(WId window) {
    if (!window || embedded_ || QGuiApplication::platformName() != "xcb") return;
    view_.hide();
    view_.setAttribute(Qt::WA_DontShowOnScreen, false);
    view_.winId();
    parent_ = QWindow::fromWinId(window);
    view_.windowHandle()->setParent(parent_);
    view_.move(0, 0);
    view_.show();
    embedded_ = true;
  }
  void askMedia(const QUrl& origin, QWebEnginePage::Feature f) {
    bool display = f == QWebEnginePage::DesktopVideoCapture || f == QWebEnginePage::DesktopAudioVideoCapture;
    bool camera = f == QWebEnginePage::MediaVideoCapture || f == QWebEnginePage::MediaAudioVideoCapture;
    bool microphone = f == QWebEnginePage::MediaAudioCapture || f == QWebEnginePage::MediaAudioVideoCapture ||
                      f == QWebEnginePage::DesktopAudioVideoCapture;
    if (!display && !camera && !microphone) {
      page_->setFeaturePermission(origin, f, QWebEnginePage::PermissionDeniedByUser);
      return;
    }
    int id = ++lastId_;
    media_[id] = {origin, f};
    QString main = originOf(page_->url());
    send({{"ev", "media"}, {"id", id}, {"origin", originOf(origin)}, {"main", main}, {"display", display},
          {"camera", camera}, {"microphone", microphone && !display}});
  }

  QWebEngineView view_;
  QWindow* parent_ = nullptr;
  bool embedded_ = false;
  Page* page_;
  QWebChannel channel_;
  Bridge bridge_;
  QSocketNotifier* notifier_;
  QByteArray in_;
  std::deque<QJsonObject> ops_;
  std::map<int, std::pair<QUrl, QWebEnginePage::Feature>> media_;
  int lastId_ = 0;
  bool draining_ = false;
  bool replaced_ = false;
};

}  // namespace

#include <fcntl.h>
void Host::fcntl0(bool nonblocking) {
  int fl = fcntl(kSocket, F_GETFL);
  fcntl(kSocket, F_SETFL, nonblocking ? fl | O_NONBLOCK : fl & ~O_NONBLOCK);
}

int main(int argc, char** argv) {
  // Ends with the program that started it.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() == 1) return 0;
  signal(SIGPIPE, SIG_IGN);
  if (fcntl(kSocket, F_GETFD) < 0) {
    fprintf(stderr, "brimlet-webhost: started without its socket\n");
    return 2;
  }
  fcntl(kSocket, F_SETFL, fcntl(kSocket, F_GETFL) | O_NONBLOCK);
  fcntl(kSocket, F_SETFD, FD_CLOEXEC);  // Chromium's processes never hold it
  QApplication app(argc, argv);
  Host host;
  return app.exec();
}

#include "main.moc"
