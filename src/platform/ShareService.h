#pragma once
// Handing files to another device or person: the desktop's sharing
// facility. Main thread only; completions run once, later, on the main
// thread, and never after the service is gone.
#include "base/Published.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace brim {

// What a share goes through now, as the share tile names it.
struct ShareRoute {
  enum class Kind {
    none,        // nothing: no share can be offered
    device,      // a device paired through KDE Connect, by its name
    kdeConnect,  // KDE Connect, whose devices are not known (it is not running yet)
    mail,        // a new mail with the files attached
  };
  Kind kind = Kind::none;
  std::string device;  // the device's name, for `device`
  bool operator==(const ShareRoute&) const = default;
};

class ShareService {
 public:
  virtual ~ShareService() = default;
  // Whether a share can be offered at all now.
  virtual bool available() const = 0;
  // What share() would hand the files to now.
  virtual ShareRoute route() const = 0;
  // Hands the files (file URLs) over; done tells whether they were handed
  // over (what the other side does with them is its affair).
  virtual void share(const std::vector<std::string>& fileURLs, std::function<void(bool handedOver)> done) = 0;
  // Called after available() or route() changed.
  virtual Subscription observe(std::function<void()> changed) = 0;
};

// On the session bus: the first reachable device that the KDE Connect daemon
// has paired ("org.kde.kdeconnect.daemon", older "org.kde.kdeconnect"), else
// a mail with the files attached through the desktop portal
// (org.freedesktop.portal.Email); else unavailable. A service counts while
// its name has an owner or the bus can start it (its activatable names);
// owners coming and going are followed, and so are a running daemon's
// devices (their reachability and names), for the route.
class DBusShareService final : public ShareService {
 public:
  // `busAddress`: a bus to use instead of the session bus.
  explicit DBusShareService(const std::string& busAddress = {});
  ~DBusShareService() override;
  bool available() const override;
  ShareRoute route() const override;
  void share(const std::vector<std::string>& fileURLs, std::function<void(bool)> done) override;
  Subscription observe(std::function<void()> changed) override;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

// The test double: whether it is available, what was shared, and the
// answer, given at once.
class FakeShareService final : public ShareService {
 public:
  bool isAvailable = true;
  bool handsOver = true;
  ShareRoute through{ShareRoute::Kind::mail, {}};  // while available
  std::vector<std::vector<std::string>> shared;
  bool available() const override { return isAvailable; }
  ShareRoute route() const override { return isAvailable ? through : ShareRoute{}; }
  void share(const std::vector<std::string>& fileURLs, std::function<void(bool)> done) override {
    shared.push_back(fileURLs);
    if (done) done(isAvailable && handsOver);
  }
  Subscription observe(std::function<void()> changed) override { return changes_.connect(std::move(changed)); }
  void setAvailable(bool v) {
    isAvailable = v;
    changes_.emit();
  }
  void setRoute(ShareRoute r) {
    through = std::move(r);
    changes_.emit();
  }

 private:
  Signal<> changes_;
};

}  // namespace brim
