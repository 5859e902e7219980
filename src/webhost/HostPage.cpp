/*
 * Settles each of the engine's questions in code, so that none waits for a user. Requests that
 * come as signals are refused by the handlers connected in the constructor; those that come as
 * virtual calls are answered by the overrides, which replace Qt's own dialogs. Navigations and new
 * windows go to the owner through ask, which should be set before the first load.
 */
#include "HostPage.h"

#include <QAuthenticator>
#include <QWebEngineCertificateError>
#include <QWebEngineClientCertificateSelection>
#include <QWebEngineFileSystemAccessRequest>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineQuotaRequest>
#include <QWebEngineRegisterProtocolHandlerRequest>

#include <cstdio>

HostPage::HostPage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {
  // Unanswered, some of these would be asked of the user in a window.
  connect(this, &QWebEnginePage::authenticationRequired, this,
          [](const QUrl&, QAuthenticator* a) { *a = QAuthenticator(); });
  connect(this, &QWebEnginePage::proxyAuthenticationRequired, this,
          [](const QUrl&, QAuthenticator* a, const QString&) { *a = QAuthenticator(); });
  // The signal hands over a const reference and rejectCertificate() is not const, hence the copy;
  // it stands for the same error, so refusing it refuses the original.
  connect(this, &QWebEnginePage::certificateError, this, [](const QWebEngineCertificateError& e) {
    QWebEngineCertificateError refused = e;
    refused.rejectCertificate();
  });
  connect(this, &QWebEnginePage::selectClientCertificate, this,
          [](QWebEngineClientCertificateSelection s) { s.selectNone(); });
  connect(this, &QWebEnginePage::fullScreenRequested, this, [](QWebEngineFullScreenRequest r) { r.reject(); });
  connect(this, &QWebEnginePage::quotaRequested, this, [](QWebEngineQuotaRequest r) { r.reject(); });
  connect(this, &QWebEnginePage::registerProtocolHandlerRequested, this,
          [](QWebEngineRegisterProtocolHandlerRequest r) { r.reject(); });
  connect(this, &QWebEnginePage::fileSystemAccessRequested, this,
          [](QWebEngineFileSystemAccessRequest r) { r.reject(); });
}

// With no ask set, every navigation goes ahead. The frame is not looked at, so those of subframes
// are asked too.
bool HostPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool) { return ask ? ask(url, false) : true; }

// Qt does not pass the target here, so the question carries an empty URL. Its answer is not used,
// and the null page refuses the window.
QWebEnginePage* HostPage::createWindow(WebWindowType) {
  // Asked only: a new window never opens.
  if (ask) ask(QUrl(), true);
  return nullptr;
}

void HostPage::javaScriptAlert(const QUrl&, const QString&) {}

// Also the question before the page is left: accepted, so that a page
// cannot hold on to itself when the program loads another.
bool HostPage::javaScriptConfirm(const QUrl&, const QString&) { return true; }

// False is a cancelled prompt: the script gets null, and the result is left unwritten.
bool HostPage::javaScriptPrompt(const QUrl&, const QString&, const QString&, QString*) { return false; }

QStringList HostPage::chooseFiles(FileSelectionMode, const QStringList&, const QStringList&) { return {}; }

// The page's console stays silent unless the variable is set, whatever its value.
void HostPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& m, int line, const QString& src) {
  if (qEnvironmentVariableIsSet("BRIMLET_WEBHOST_CONSOLE"))
    std::fprintf(stderr, "page: %s (%s:%d)\n", qPrintable(m), qPrintable(src), line);
}
