// brimlet-webhost: one web page in Qt WebEngine, for a program that has no
// WebRTC of its own. Qt's event loop and Chromium's processes stay in this
// process; the program drives it (Host) over the socket it hands in as fd 3.
// The host ends when the socket closes or the program dies.
#include "Host.h"

#include <QApplication>
#include <QByteArray>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kSocket = 3;
// The frames' socket, when the program paints the page itself.
constexpr int kFrames = 4;

// Whether Chromium is told to draw in software (the program's choice).
bool chromiumDrawsInSoftware() {
  const QList<QByteArray> flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").simplified().split(' ');
  return flags.contains("--disable-gpu");
}

}  // namespace

int main(int argc, char** argv) {
  // Ends with the program that started it.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() == 1) return 0;
  signal(SIGPIPE, SIG_IGN);
  if (fcntl(kSocket, F_GETFD) < 0) {
    std::fprintf(stderr, "brimlet-webhost: started without its socket\n");
    return 2;
  }
  fcntl(kSocket, F_SETFD, FD_CLOEXEC);  // Chromium's processes never hold it
  int type = 0;
  socklen_t typeSize = sizeof type;
  const bool frames = getsockopt(kFrames, SOL_SOCKET, SO_TYPE, &type, &typeSize) == 0 && type == SOCK_SEQPACKET;
  if (frames) fcntl(kFrames, F_SETFD, FD_CLOEXEC);
  // Qt's own dialogs, never a desktop's (which would be windows of another
  // toolkit, or of another process, out of this host's reach).
  qputenv("QT_QPA_PLATFORMTHEME", "generic");
  // Where Chromium draws in software, Qt composes its frames in software
  // too: an OpenGL scene graph without a GPU is a second rasteriser on the
  // processor, at every frame of a watched video.
  // The frames are read from the software scene graph's image.
  if (chromiumDrawsInSoftware() || frames) QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  QApplication app(argc, argv);
  Host host(kSocket, frames ? kFrames : -1);
  return app.exec();
}
