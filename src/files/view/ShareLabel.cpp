/*
 * Gives the wording and the symbol for a share route; a route of kind none falls through to the
 * general "Partager" in both title() and action().
 */
#include "files/view/ShareLabel.h"

namespace brim {

std::string ShareLabel::title() const {
  switch (route_.kind) {
    case ShareRoute::Kind::device: return route_.device;
    case ShareRoute::Kind::kdeConnect: return "KDE Connect";
    case ShareRoute::Kind::mail: return "Courriel";
    case ShareRoute::Kind::none: break;
  }
  return "Partager";
}

std::string ShareLabel::action() const {
  switch (route_.kind) {
    case ShareRoute::Kind::device: return "Envoyer à " + route_.device;
    case ShareRoute::Kind::kdeConnect: return "Envoyer avec KDE Connect";
    case ShareRoute::Kind::mail: return "Envoyer par courriel";
    case ShareRoute::Kind::none: break;
  }
  return "Partager";
}

// Mail alone has its own symbol, so a route of kind none shows "wifi" as well.
const char* ShareLabel::symbol() const { return route_.kind == ShareRoute::Kind::mail ? "envelope.fill" : "wifi"; }

}  // namespace brim
