#pragma once
// One web page in Qt WebEngine, driven by the program over its socket
// (HostLink). Its ops, all checked by type before use (a malformed one is
// ignored, with one line on stderr):
//   load{url} html{html,base} stop eval{id,script,answer} channel{name,on}
//   policy{id,go} media{id,grant} probe{id} focus embed{window} shown{on}
// and its events:
//   started committed finished failed{error} ended eval{id,ok,json|error}
//   msg{name,json} nav{id,url,window} media{id,origin,main,display,camera,
//   microphone} probe{id,origin} capture{on}
//
// What the page captured ends when the program replaces the page: a
// capture still live kCutGraceMs after a load or html op ends with the
// renderer that holds it (whatever the page does meanwhile, a page spinning
// for ever included), and the page loads as asked in a new one. A renderer
// that holds too much memory or stops answering is ended too (RendererWatch):
// the program hears "ended", as of a crash. Either way every script and
// probe still waiting on the ended renderer is answered with an error, and
// so is every one asked before the next load.
//
// A navigation's answer is awaited here (the engine asks synchronously); a
// question too large to ask is answered no. The page's view stays off the
// desktop (Offstage) until the program's window takes it; "focus" gives the
// page the focus inside this process only, never the desktop's.
//
// Lives as long as the process; everything here runs on Qt's event loop.
#include "CaptureWatch.h"
#include "HostLink.h"
#include "PagePosts.h"

#include <QJsonObject>
#include <QObject>
#include <QTimer>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <map>
#include <optional>
#include <set>
#include <utility>

class HostFrames;
class HostPage;
class Offstage;
class RendererWatch;

class Host final : public QObject {
 public:
  // Less than half of the second the user is promised: ending the
  // renderer, and the capture with it, takes 0.05 s on a quiet machine and
  // up to half a second on a busy one. A page that stops as it should has
  // stopped its capture and told its service by then.
  static constexpr int kCutGraceMs = 400;

  // framesFd: the frames socket when the program paints the page itself, else -1.
  explicit Host(int fd, int framesFd = -1);
  ~Host() override;

 private:
  void handle(const QJsonObject& op);
  void malformed(const char* op);
  bool askNavigation(const QUrl& url, bool window);
  void askMedia(const QUrl& origin, QWebEnginePage::Feature feature);
  void installScripts();
  // The page the program asked for last: url, or html with its base.
  struct Load {
    QString url, html, base;
  };
  void loadPage(const Load& load);
  void rendererTerminated();
  // Answers every script and probe still waiting: the renderer that was to answer is gone.
  void answerWaiting();

  HostLink link_;
  QWebEngineView view_;
  HostPage* page_;
  Offstage* offstage_ = nullptr;
  HostFrames* frames_ = nullptr;
  QWindow* embedder_ = nullptr;  // the program's window, once the view is in it
  QWebChannel channel_;
  PagePosts posts_;
  std::map<int, std::pair<QUrl, QWebEnginePage::Feature>> media_;
  RendererWatch* renderer_;
  CaptureWatch capture_;
  QTimer cut_;
  // Why the host itself ended the renderer, until its end is seen.
  enum class Ending { none, cut, overrun } ending_ = Ending::none;
  std::optional<Load> lastLoad_;
  std::set<int> evaluating_, probing_;
  int generation_ = 0;  // a renderer's answers after its end are dropped
  bool rendererGone_ = false;  // ended, and no load since
  int lastId_ = 0;
  bool replaced_ = false;
  bool warnedMalformed_ = false;
};
