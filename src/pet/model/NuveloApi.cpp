/*
 * Parses the configured base with GLib, extends its path and prints the result; nothing is cached,
 * so a changed variable takes effect at the next call.
 */
#include "pet/model/NuveloApi.h"

#include "base/GlibHandles.h"

#include <arpa/inet.h>
#include <glib.h>

#include <cstdlib>
#include <memory>

namespace brim {
namespace {

using Uri = GUriPtr;

// Null for unset, empty or relative text, which sends the callers to their fallback.
Uri parse(const char* texte) {
  if (!texte || !*texte) return nullptr;
  return Uri(g_uri_parse(texte, G_URI_FLAGS_NONE, nullptr));
}

}  // namespace

std::string NuveloApi::base() {
  const char* v = std::getenv(kVariable);
  if (Uri u = parse(v)) {
    return GCharPtr(g_uri_to_string(u.get())).get();
  }
  return kDefaultBase;
}

std::string NuveloApi::url(std::string_view chemin) {
  std::string b = base();
  Uri u = parse(b.c_str());
  if (!u) u = parse(kDefaultBase);
  std::string path = g_uri_get_path(u.get());
  // A base path "/v1" with chemin "etat" gives "/v1/etat", not "/v1etat".
  if (path.empty() || path.back() != '/') path += '/';
  path += chemin;
  // The two nulls drop the base's query and fragment.
  Uri fin(g_uri_build(G_URI_FLAGS_NONE, g_uri_get_scheme(u.get()), g_uri_get_userinfo(u.get()), g_uri_get_host(u.get()),
                      g_uri_get_port(u.get()), path.c_str(), nullptr, nullptr));
  return GCharPtr(g_uri_to_string(fin.get())).get();
}

bool NuveloApi::isLocal(const std::optional<std::string>& valeur) {
  if (!valeur) return false;
  Uri u = parse(valeur->c_str());
  if (!u) return false;
  std::string scheme = g_uri_get_scheme(u.get());
  if (scheme != "http" && scheme != "https") return false;
  const char* host = g_uri_get_host(u.get());
  if (!host) return false;
  in_addr a{};
  // Only dotted IPv4 text passes: "localhost" and "::1" are refused, with no name lookup.
  if (inet_pton(AF_INET, host, &a) != 1) return false;
  return (ntohl(a.s_addr) >> 24) == 127;
}

}  // namespace brim
