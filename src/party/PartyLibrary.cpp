/*
 * Reads the title and artist tags of the audio files in a folder tree and finds a track's path by
 * them. scan() fills two parallel vectors, the tags as read and a case-folded copy, so find()
 * folds its two arguments once and then compares plain strings. Both sides must go through fold(),
 * or equal titles would stop matching.
 */
#include "party/PartyLibrary.h"

#include "base/GlibHandles.h"

#include <glib.h>
#include <taglib/fileref.h>
#include <taglib/tag.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace brim {
namespace {

namespace fs = std::filesystem;

constexpr std::array<std::string_view, 12> kAudioExtensions{".mp3", ".ogg", ".oga",  ".opus", ".flac", ".m4a",
                                                            ".mp4", ".aac", ".wav",  ".wma",  ".ape",  ".wv"};

// The lowering is ASCII only and ignores the locale: "Song.MP3" gives ".mp3" and is accepted.
bool isAudio(const fs::path& p) {
  std::string ext = p.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(g_ascii_tolower(c)); });
  return std::find(kAudioExtensions.begin(), kAudioExtensions.end(), ext) != kAudioExtensions.end();
}

// g_utf8_casefold needs well-formed UTF-8, so other text comes back unchanged and matches byte for
// byte.
std::string fold(const std::string& s) {
  if (!g_utf8_validate(s.data(), static_cast<gssize>(s.size()), nullptr)) return s;
  GCharPtr f(g_utf8_casefold(s.data(), static_cast<gssize>(s.size())));
  std::string out = f ? f.get() : "";
  return out;
}

}  // namespace

PartyLibrary PartyLibrary::scan(const std::string& folder, std::size_t maxFiles, std::stop_token stop) {
  PartyLibrary lib;
  std::error_code ec;
  // Directory links are not followed (the iterator's default); file links are skipped below.
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::recursive_directory_iterator() && !stop.stop_requested(); it.increment(ec)) {
    const auto& entry = *it;
    std::error_code sec;
    if (entry.is_symlink(sec) || !entry.is_regular_file(sec) || !isAudio(entry.path())) continue;
    if (lib.seen_ >= maxFiles) break;
    // Counted before the tags are opened, so untagged files use up maxFiles too.
    ++lib.seen_;
    // false skips the audio properties; the tags are enough here.
    TagLib::FileRef file(entry.path().c_str(), false);
    if (file.isNull() || !file.tag()) continue;
    Track t{entry.path().string(), file.tag()->title().to8Bit(true), file.tag()->artist().to8Bit(true)};
    if (t.title.empty()) continue;
    // Pushed together with tracks_ and after the last skip, so index i names the same track in
    // both.
    lib.folded_.push_back({fold(t.title), fold(t.artist)});
    lib.tracks_.push_back(std::move(t));
  }
  return lib;
}

std::optional<std::string> PartyLibrary::find(const std::string& title, const std::string& artist) const {
  const std::string ft = fold(title), fa = fold(artist);
  // An empty artist is found in every string, so the first equal title then wins here.
  for (std::size_t i = 0; i < tracks_.size(); ++i)
    if (folded_[i].title == ft && folded_[i].artist.find(fa) != std::string::npos) return tracks_[i].path;
  for (std::size_t i = 0; i < tracks_.size(); ++i)
    if (folded_[i].title == ft) return tracks_[i].path;
  return std::nullopt;
}

}  // namespace brim
