// Synced lyrics: the side-car .lrc file next to the track, else LRCLIB (an
// exact lookup, then a search), parsed into sorted LyricLines.
#include "system/SystemData.h"
#include "system/SystemDataCore.h"

#include "base/FileRead.h"
#include "base/Http.h"
#include "base/Text.h"
#include "base/WorkQueue.h"
#include "system/QueryEncoding.h"

#include <glib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>

namespace brim {
namespace {

// Stands for a timed line without words. parseLRC drops such entries at the end of the song but
// keeps them in between.
constexpr const char* kNoWords = "♪";

// Line breaks as the LRC reader knows them: LF, VT, FF, CR, NEL, LS, PS.
std::vector<std::string> splitLines(const std::string& text) {
  // CR LF counts as two breaks and gives an extra empty line, which parseLRC skips because it has
  // no "]".
  std::vector<std::string> lines;
  std::string cur;
  for (std::size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    std::size_t len = 0;
    if (c == '\n' || c == '\v' || c == '\f' || c == '\r') len = 1;
    else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) len = 2;
    else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
             (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9))
      len = 3;
    if (len) {
      lines.push_back(std::move(cur));
      cur.clear();
      i += len;
    } else {
      cur += text[i++];
    }
  }
  lines.push_back(std::move(cur));
  return lines;
}

// The whole string must be a number, such as "02.50" for 2.5. from_chars also accepts "inf" and
// "nan", so the result must be finite as well.
std::optional<double> decimal(const std::string& s) {
  const char* b = s.data();
  const char* e = s.data() + s.size();
  if (b != e && *b == '+') ++b;
  double v = 0;
  auto [end, ec] = std::from_chars(b, e, v);
  if (b == e || ec != std::errc() || end != e || !std::isfinite(v)) return std::nullopt;
  return v;
}

// The words after the first "]" and after the tags that directly follow it.
std::string wordsOf(const std::string& line) {
  // The caller has made sure that a "]" exists. "[00:12] [01:02] Hello" moves pos past both tags
  // and gives "Hello".
  std::size_t pos = line.find(']') + 1;
  for (;;) {
    std::size_t next = line.find_first_not_of(" \t", pos);
    if (next == std::string::npos || line[next] != '[') break;
    std::size_t close = line.find(']', next);
    // A bracket that is never closed is kept as part of the words.
    if (close == std::string::npos) break;
    pos = close + 1;
  }
  std::string words(trimAscii(std::string_view(line).substr(pos), " \t"));
  return words.empty() ? kNoWords : words;
}

}  // namespace

// Each time tag on a line becomes an entry of its own with the same words: "[01:02.50][02:10]Hi"
// gives "Hi" at 62.5 and at 130 seconds. The result is sorted by time and is empty when no tag
// holds a time.
std::vector<LyricLine> SystemData::parseLRC(const std::string& text) {
  std::vector<LyricLine> out;
  for (auto& line : splitLines(text)) {
    if (line.find(']') == std::string::npos) continue;
    std::string words = wordsOf(line);
    std::string_view rest = line;
    for (;;) {
      auto open = rest.find('[');
      auto close = rest.find(']');
      // A "]" ahead of the next "[" ends the reading of tags for this line.
      if (open == std::string_view::npos || close == std::string_view::npos || close < open) break;
      std::string tag(rest.substr(open + 1, close - open - 1));
      std::vector<std::string> pieces;
      for (std::size_t s = 0; s <= tag.size();) {
        auto colon = tag.find(':', s);
        if (colon == std::string::npos) colon = tag.size();
        // Empty pieces are dropped, so "1::30" still splits into two. A tag like "ar:Name" also
        // has two pieces but fails as a number below.
        if (colon > s) pieces.push_back(tag.substr(s, colon - s));
        s = colon + 1;
      }
      if (pieces.size() == 2) {
        auto m = decimal(pieces[0]);
        auto sec = decimal(pieces[1]);
        // Each piece is finite, their sum need not be: such a line has no time.
        if (m && sec && std::isfinite(*m * 60 + *sec)) out.push_back({*m * 60 + *sec, words});
      }
      // The walk covers the whole line, so a tag after the words counts too: "[00:01]Hi [00:05]"
      // gives two entries, both with the words "Hi [00:05]".
      rest = rest.substr(close + 1);
    }
  }
  // Stable, so entries with equal times keep their order in the file. The trailing wordless
  // entries can be removed only after sorting, when the last in time is also the last in the list.
  std::stable_sort(out.begin(), out.end(), [](const LyricLine& a, const LyricLine& b) { return a.t < b.t; });
  while (!out.empty() && out.back().text == kNoWords) out.pop_back();
  return out;
}

// Swaps the track's extension for lrc, so "/m/song.flac" looks for "/m/song.lrc". A missing file,
// invalid UTF-8 and a file without timed lines all give none, which sends startLyricsLookup on to
// the network.
std::optional<std::vector<LyricLine>> SystemData::localLyrics(const std::string& trackFile) {
  if (trackFile.empty()) return std::nullopt;
  std::filesystem::path p(trackFile);
  p.replace_extension("lrc");
  auto bytes = readRegularFile(p.string(), kMaxLyricsBytes);
  if (!bytes) return std::nullopt;
  const std::string& text = *bytes;
  if (!g_utf8_validate_len(text.data(), text.size(), nullptr)) return std::nullopt;
  auto lines = parseLRC(text);
  if (lines.empty()) return std::nullopt;
  return lines;
}

namespace {

// Callable from a worker thread, since the model is touched only on the main queue. The key is
// checked there, at the moment of applying, so lyrics that arrive after a track change are
// dropped.
void applyLyrics(const std::shared_ptr<SystemData::Core>& core, const WeakPtr<SystemData>& model,
                 const std::string& key, std::vector<LyricLine> lines) {
  MainQueue::main().post([core, model, key, lines = std::move(lines)] {
    auto s = model.get();
    if (s && core->isCurrent(key)) s->lyrics.setIfChanged(lines);
  });
}

}  // namespace

namespace {

// One track's search, carried from the query to the lyrics.
struct LyricsSearch {
  std::shared_ptr<SystemData::Core> core;
  WeakPtr<SystemData> model;
  std::string artist;
  std::string title;
  double duration;
  std::string key;
};

// The duration in whole seconds, halves away from zero; 0 for a value that
// is not a finite number.
long long wholeSeconds(double d) {
  if (!std::isfinite(d)) return 0;
  // llround has no defined result for a value outside long long, so the range is cut first. Within
  // it, 200.5 becomes 201.
  d = std::clamp(d, -9.0e15, 9.0e15);
  return std::llround(d);
}

HttpRequest lrclibRequest(const LyricsSearch& l, std::string pathAndQuery) {
  HttpRequest req;
  req.url = l.core->settings.lrclibBaseURL + pathAndQuery;
  req.headers.emplace_back("User-Agent", "Brimlet (" + l.core->settings.makerURL + ")");
  return req;
}

// The "syncedLyrics" text of one reply object; empty when absent.
std::string syncedText(const nlohmann::json& j) {
  if (!j.is_object()) return {};
  auto it = j.find("syncedLyrics");
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Main thread, model alive, as the request goes through the model's client. The first result with
// synced text is used, and when there is none the lookup ends without touching the lyrics.
void search(LyricsSearch l) {
  auto req = lrclibRequest(l, "/api/search?track_name=" + encodeQueryValue(l.title) +
                                  "&artist_name=" + encodeQueryValue(l.artist));
  // Taken before the send, because l is moved into the callback.
  HttpClient& http = l.model->http();
  http.send(std::move(req), [l = std::move(l)](HttpResponse r) {
    if (r.error == HttpError::cancelled || !l.model) return;
    // Parsing runs on a worker; l is copied so that it outlives this callback.
    WorkQueue::global().async([l, body = std::move(r.body)] {
      std::string text;
      try {
        auto j = nlohmann::json::parse(body);
        if (!j.is_array()) return;
        for (auto& item : j) {
          text = syncedText(item);
          if (!text.empty()) break;
        }
      } catch (const nlohmann::json::exception&) {
        return;
      }
      // With no synced text in the results this parses an empty string, which gives no lines.
      auto lines = SystemData::parseLRC(text);
      if (!lines.empty()) applyLyrics(l.core, l.model, l.key, std::move(lines));
    });
  });
}

// Main thread, model alive: the exact lookup, then the search when it has no
// text.
void fetchLyrics(LyricsSearch l) {
  auto req = lrclibRequest(l, "/api/get?artist_name=" + encodeQueryValue(l.artist) + "&track_name=" +
                                  encodeQueryValue(l.title) + "&duration=" + std::to_string(wholeSeconds(l.duration)));
  HttpClient& http = l.model->http();
  http.send(std::move(req), [l = std::move(l)](HttpResponse r) {
    if (r.error == HttpError::cancelled || !l.model) return;
    // Other errors than a cancel are not told apart here: an empty or non-JSON body fails to
    // parse, leaves text empty and so leads to the search.
    WorkQueue::global().async([l, body = std::move(r.body)] {
      std::string text;
      try {
        text = syncedText(nlohmann::json::parse(body));
      } catch (const nlohmann::json::exception&) {
      }
      if (text.empty()) {
        // Back to the main queue for the model's client. The model may have gone by the time this
        // runs, so it is tested again.
        MainQueue::main().post([l] {
          if (!!l.model) search(l);
        });
        return;
      }
      // Text that is present but holds no timed line ends the lookup here, without a search.
      auto lines = SystemData::parseLRC(text);
      if (!lines.empty()) applyLyrics(l.core, l.model, l.key, std::move(lines));
    });
  });
}

}  // namespace

void startLyricsLookup(std::shared_ptr<SystemData::Core> core, WeakPtr<SystemData> model, std::string file,
                       std::string artist, std::string title, double duration, std::string key) {
  // The file is read on the calling thread, and lyrics found there spare the network altogether.
  if (auto local = SystemData::localLyrics(file)) {
    applyLyrics(core, model, key, std::move(*local));
    return;
  }
  // The HTTP client belongs to the main thread.
  MainQueue::main().post([l = LyricsSearch{std::move(core), std::move(model), std::move(artist), std::move(title),
                                           duration, std::move(key)}]() mutable {
    if (l.model) fetchLyrics(std::move(l));  // the client is the model's
  });
}

}  // namespace brim
