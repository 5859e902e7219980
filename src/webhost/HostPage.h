#pragma once
// The host's page: asks its owner before each navigation and new window, and
// answers by itself, showing nothing, everything the page could otherwise
// put on the desktop: its JavaScript dialogs (an alert is dismissed, a
// confirmation or a leave-the-page question is accepted, a prompt is
// cancelled), file choosers (nothing chosen), sign-in and certificate
// questions (refused), full screen and its other requests (refused).
#include <QWebEnginePage>

#include <functional>

class HostPage final : public QWebEnginePage {
 public:
  HostPage(QWebEngineProfile* profile, QObject* parent);

  // Whether the navigation to url (a new window when `window`) may go.
  std::function<bool(const QUrl& url, bool window)> ask;

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
  QWebEnginePage* createWindow(WebWindowType type) override;
  void javaScriptAlert(const QUrl& origin, const QString& message) override;
  bool javaScriptConfirm(const QUrl& origin, const QString& message) override;
  bool javaScriptPrompt(const QUrl& origin, const QString& message, const QString& defaultValue,
                        QString* result) override;
  QStringList chooseFiles(FileSelectionMode mode, const QStringList& oldFiles,
                          const QStringList& acceptedMimeTypes) override;
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                const QString& source) override;
};
