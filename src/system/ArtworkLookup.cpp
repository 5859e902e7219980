// The cover of a new track and the accent colour taken from it: the file or
// the address the player gives, else the iTunes Search API.
#include "system/SystemData.h"
#include "system/SystemDataCore.h"

#include "base/FileRead.h"
#include "base/Http.h"
#include "base/WorkQueue.h"
#include "system/QueryEncoding.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace brim {

std::optional<SrgbColor> SystemData::vibrantColor(const ArtworkImage& image) {
  const int w = image.width();
  const int h = image.height();
  if (w <= 0 || h <= 0) return std::nullopt;
  const int sx = std::max(1, w / 16);
  const int sy = std::max(1, h / 16);
  double best = -1;
  std::optional<SrgbColor> pick;
  // The components are 8-bit: a small epsilon keeps n / 255 * 255 at n.
  auto byte = [](double c) { return static_cast<int>(c * 255 + 1e-6); };
  for (int x = 0; x < w; x += sx) {
    for (int y = 0; y < h; y += sy) {
      auto c = image.colorAt(x, y);
      if (!c) continue;
      int r = byte(c->red), g = byte(c->green), b = byte(c->blue);
      int mx = std::max({r, g, b});
      int mn = std::min({r, g, b});
      double saturation = mx == 0 ? 0 : static_cast<double>(mx - mn) / mx;
      double score = saturation * mx;
      if (score > best && mx > 70) {
        best = score;
        pick = SrgbColor{r / 255.0, g / 255.0, b / 255.0, 1};
      }
    }
  }
  return pick;
}

namespace {

void applyArtwork(const std::shared_ptr<SystemData::Core>& core, const WeakPtr<SystemData>& model,
                  const std::string& key, std::shared_ptr<const ArtworkImage> image, std::optional<SrgbColor> color) {
  MainQueue::main().post([core, model, key, image = std::move(image), color] {
    auto s = model.get();
    if (!s || !core->isCurrent(key)) return;
    s->artwork = image;
    if (color) s->accent.setIfChanged(*color);
  });
}

}  // namespace

namespace {

struct Lookup {
  std::shared_ptr<SystemData::Core> core;
  WeakPtr<SystemData> model;
  std::string artist;
  std::string title;
  std::string key;
};

// Decodes the cover and takes its colour off the main thread; failed() runs
// on the main queue when the bytes are not an image.
void decodeAndApply(Lookup l, std::string bytes, std::function<void()> failed) {
  WorkQueue::global().async([l = std::move(l), bytes = std::move(bytes), failed = std::move(failed)] {
    auto image = ArtworkImage::fromBytes(bytes);
    if (!image) {
      if (failed) MainQueue::main().post(failed);
      return;
    }
    auto color = SystemData::vibrantColor(*image);
    applyArtwork(l.core, l.model, l.key, std::move(image), color);
  });
}

// Main thread, model alive (the client is the model's): one plain GET of the
// player's cover address.
void fetchCover(Lookup l, std::string url) {
  HttpRequest req;
  req.url = std::move(url);
  HttpClient& http = l.model->http();
  http.send(std::move(req), [l = std::move(l)](HttpResponse r) {
    if (r.error == HttpError::cancelled || !l.model || !l.core->isCurrent(l.key)) return;
    if (r.body.empty()) return;
    decodeAndApply(l, std::move(r.body), nullptr);
  });
}

struct Query {
  bool artistAndTitle;  // else the term is the title or the artist alone
  bool titleOnly;
  const char* tail;
};
constexpr Query kQueries[] = {
    {true, false, "&entity=song&limit=1"},
    {false, true, "&entity=song&limit=1"},
    {false, false, "&entity=musicArtist&attribute=artistTerm&limit=1"},
    {false, false, "&entity=album&limit=1"},
};

std::optional<std::string> artworkAddress(const std::string& body) {
  try {
    auto j = nlohmann::json::parse(body);
    if (!j.is_object()) return std::nullopt;
    auto results = j.find("results");
    if (results == j.end() || !results->is_array() || results->empty()) return std::nullopt;
    const auto& first = (*results)[0];
    if (!first.is_object()) return std::nullopt;
    auto art = first.find("artworkUrl100");
    if (art == first.end() || !art->is_string()) return std::nullopt;
    return art->get<std::string>();
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

std::string enlarged(std::string url) {
  const std::string from = "100x100bb", to = "400x400bb";
  for (auto p = url.find(from); p != std::string::npos; p = url.find(from, p + to.size())) url.replace(p, from.size(), to);
  return url;
}

// Main thread: query i of the iTunes Search table, then the next until a
// cover loads. Ends with the model, whose client it asks.
void tryQuery(Lookup l, std::size_t i) {
  if (i >= std::size(kQueries) || !l.model) return;
  const Query& q = kQueries[i];
  std::string term = q.artistAndTitle ? l.artist + " " + l.title : q.titleOnly ? l.title : l.artist;
  HttpRequest req;
  req.url = l.core->settings.iTunesSearchBaseURL + "/search?term=" + encodeQueryStrict(term) + q.tail;
  HttpClient& http = l.model->http();
  http.send(std::move(req), [l = std::move(l), i](HttpResponse r) {
    if (r.error == HttpError::cancelled || !l.model || !l.core->isCurrent(l.key)) return;
    if (r.error == HttpError::badURL) return;
    auto address = artworkAddress(r.body);
    if (!address) return tryQuery(l, i + 1);
    HttpRequest image;
    image.url = enlarged(*address);
    HttpClient& client = l.model->http();
    client.send(std::move(image), [l, i](HttpResponse img) {
      if (img.error == HttpError::cancelled || !l.model || !l.core->isCurrent(l.key)) return;
      if (img.body.empty()) return tryQuery(l, i + 1);
      decodeAndApply(l, std::move(img.body), [l, i] {
        if (l.core->isCurrent(l.key)) tryQuery(l, i + 1);
      });
    });
  });
}

}  // namespace

void startArtworkLookup(std::shared_ptr<SystemData::Core> core, WeakPtr<SystemData> model, ArtworkSource source,
                        std::string artist, std::string title, std::string key) {
  switch (source.kind) {
    case ArtworkSource::Kind::file: {
      // A cover that cannot be read ends the lookup: no search.
      auto bytes = readRegularFile(source.location, kMaxCoverBytes);
      if (!bytes) return;
      auto image = ArtworkImage::fromBytes(*bytes);
      if (!image) return;
      auto color = SystemData::vibrantColor(*image);
      applyArtwork(core, model, key, std::move(image), color);
      return;
    }
    case ArtworkSource::Kind::url: {
      // The HTTP client belongs to the main thread.
      Lookup l{std::move(core), std::move(model), std::move(artist), std::move(title), std::move(key)};
      MainQueue::main().post(
          [l = std::move(l), url = std::move(source.location)]() mutable {
            if (l.model) fetchCover(std::move(l), std::move(url));
          });
      return;
    }
    case ArtworkSource::Kind::none: {
      Lookup l{std::move(core), std::move(model), std::move(artist), std::move(title), std::move(key)};
      MainQueue::main().post([l = std::move(l)]() mutable { tryQuery(std::move(l), 0); });
      return;
    }
  }
}

}  // namespace brim
