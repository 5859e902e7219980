#pragma once
// One web page in Qt WebEngine, driven by the program over its socket
// (HostLink). Its ops, all checked by type before use (a malformed one is
// ignored, with one line on stderr):
//   load{url} html{html,base} stop eval{id,script,answer} channel{name,on}
//   policy{id,go} media{id,grant} probe{id} focus embed{window} shown{on}
// and its events:
//   started committed finished failed{error} ended eval{id,ok,json|error}
//   msg{name,json} nav{id,url,window} media{id,origin,main,display,camera,
//   microphone} probe{id,origin}
//
// A renderer that holds too much memory or stops answering is ended
// (RendererWatch): the program hears "ended", as of a crash. Every script
// and probe still waiting on an ended renderer is answered with an error,
// and so is every one asked before the next load.
//
// A navigation's answer is awaited here (the engine asks synchronously); a
// question too large to ask is answered no. The page's view stays off the
// desktop (Offstage) until the program's window takes it; "focus" gives the
// page the focus inside this process only, never the desktop's.
//
// Lives as long as the process; everything here runs on Qt's event loop.
#include "HostLink.h"
#include "PagePosts.h"

#include <QJsonObject>
#include <QObject>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <map>
#include <set>
#include <utility>

class HostPage;
class Offstage;
class RendererWatch;

class Host final : public QObject {
 public:
  explicit Host(int fd);
  ~Host() override;

 private:
  void handle(const QJsonObject& op);
  void malformed(const char* op);
  bool askNavigation(const QUrl& url, bool window);
  void askMedia(const QUrl& origin, QWebEnginePage::Feature feature);
  void installScripts();
  void rendererTerminated();
  // Answers every script and probe still waiting: the renderer that was to answer is gone.
  void answerWaiting();

  HostLink link_;
  QWebEngineView view_;
  HostPage* page_;
  Offstage* offstage_;
  QWindow* embedder_ = nullptr;  // the program's window, once the view is in it
  QWebChannel channel_;
  PagePosts posts_;
  std::map<int, std::pair<QUrl, QWebEnginePage::Feature>> media_;
  RendererWatch* renderer_;
  std::set<int> evaluating_, probing_;
  int generation_ = 0;  // a renderer's answers after its end are dropped
  bool rendererGone_ = false;  // ended, and no load since
  int lastId_ = 0;
  bool replaced_ = false;
  bool warnedMalformed_ = false;
};
