#pragma once
// The one object the host's world of the page sees over the web channel:
// the page's posts come in through post(), and reach onPost only on a
// channel the program listens on.
#include <QObject>
#include <QString>

#include <functional>
#include <set>

class PagePosts final : public QObject {
  Q_OBJECT
 public:
  std::set<QString> channels;
  std::function<void(const QString& channel, const QString& json)> onPost;

 public slots:
  void post(const QString& channel, const QString& json) {
    if (channels.count(channel) && onPost) onPost(channel, json);
  }
};
