#include "pet/model/SettingsFriendsLink.h"

#include "pet/model/NuveloJson.h"

namespace brim {

bool SettingsFriendsLink::validToken(const std::string& t) {
  if (t.size() < 16 || t.size() > 200) return false;
  for (char c : t) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

SettingsFriendsLink::SettingsFriendsLink(const UserDefaults& defaults, std::optional<std::string> secret) {
  if (auto octets = defaults.data(kTavoli)) {
    // {"name", "code"}, both required strings.
    if (auto v = NuveloJson::parse(*octets); v && v->is_object()) {
      auto name = NuveloJson::asText(NuveloJson::valueAt(*v, "name"));
      auto code = NuveloJson::asText(NuveloJson::valueAt(*v, "code"));
      if (name && code) tavoli_ = Friend{*name, *code};
    }
  }
  // The token goes into a request header: anything but the channel's own
  // token form is refused here rather than sent.
  if (secret && validToken(*secret)) {
    tavoliFoyer_ = *secret;
  } else if (auto old = defaults.string(kTavoliFoyer); old && validToken(*old)) {
    tavoliFoyer_ = *old;
  }
}

}  // namespace brim
