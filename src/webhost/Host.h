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
#include <utility>

class HostFrames;
class HostPage;
class Offstage;

class Host final : public QObject {
 public:
  // framesFd: the frames socket when the program paints the page itself, else -1.
  explicit Host(int fd, int framesFd = -1);
  ~Host() override;

 private:
  void handle(const QJsonObject& op);
  void malformed(const char* op);
  bool askNavigation(const QUrl& url, bool window);
  void askMedia(const QUrl& origin, QWebEnginePage::Feature feature);
  void installScripts();

  HostLink link_;
  QWebEngineView view_;
  HostPage* page_;
  Offstage* offstage_ = nullptr;
  HostFrames* frames_ = nullptr;
  QWindow* embedder_ = nullptr;  // the program's window, once the view is in it
  QWebChannel channel_;
  PagePosts posts_;
  std::map<int, std::pair<QUrl, QWebEnginePage::Feature>> media_;
  int lastId_ = 0;
  bool replaced_ = false;
  bool warnedMalformed_ = false;
};
