/*
 * Asks the Music and Spotify applications what they play, and sends them commands, by building
 * AppleScript text and running it through an interpreter. For a query, the script joins its fields
 * with "||" into one line, which parseReply() splits back by position, so the blocks that write
 * the line and the parser must change together. Only players found installed get a block, and
 * Music comes before Spotify in queries and commands alike.
 */
#include "system/AppleScriptPlayers.h"

#include "base/ScriptLiteral.h"
#include "base/Text.h"
#include "system/ProcessRunner.h"

#include <charconv>
#include <cmath>

namespace brim {
namespace {

using namespace std::chrono_literals;

// Given to both the query and the command runs.
constexpr Seconds kScriptLimit = 4s;
constexpr const char* kMusicBundle = "com.apple.Music";
constexpr const char* kSpotifyBundle = "com.spotify.client";


// The newline depends on whether anything is written yet, so empty strings at the start leave no
// blank lines.
std::string joinLines(std::initializer_list<std::string> lines) {
  std::string out;
  for (auto& l : lines) {
    if (!out.empty()) out += '\n';
    out += l;
  }
  return out;
}

// Writes eight fields: state, title, artist, "Music", position, duration, artwork flag, file path.
// Each inner try lets its part fail alone and keep the default set above it, as a track without a
// file location does; a failure outside them leaves `out` at "none". The artwork file is cut to
// zero length before writing, or a smaller picture would keep the tail of a larger one, and the
// flag is set only after the file is written and closed.
std::string musicBlock(const std::string& art) {
  return joinLines({
      "if (running of application \"Music\") then",
      "  tell application \"Music\"",
      "    try",
      "      if player state is not stopped then",
      "        set pos to 0",
      "        set dur to 0",
      "        set artFlag to \"\"",
      "        set loc to \"\"",
      "        try",
      "          set loc to POSIX path of (get location of current track)",
      "        end try",
      "        try",
      "          set pos to player position",
      "          set dur to duration of current track",
      "        end try",
      "        try",
      "          if exists (artwork 1 of current track) then",
      "            set artData to raw data of artwork 1 of current track",
      "            set f to open for access (POSIX file " + appleScriptStringLiteral(art) + ") with write permission",
      "            set eof of f to 0",
      "            write artData to f",
      "            close access f",
      "            set artFlag to " + appleScriptStringLiteral("local:" + art),
      "          end if",
      "        end try",
      "        set out to (player state as string) & \"||\" & (name of current track) & \"||\" & (artist of current "
      "track) & \"||Music||\" & pos & \"||\" & dur & \"||\" & artFlag & \"||\" & loc",
      "      end if",
      "    end try",
      "  end tell",
      "end if",
  });
}

// Runs only while `out` is still "none", so a Music track, even a paused one, hides Spotify's.
// Writes seven fields, without a file path. Spotify gives the duration in milliseconds: 215000
// becomes 215 seconds, the unit of the position.
std::string spotifyBlock() {
  return joinLines({
      "if out is \"none\" and (running of application \"Spotify\") then",
      "  tell application \"Spotify\"",
      "    try",
      "      set pos to 0",
      "      set dur to 0",
      "      set artUrl to \"\"",
      "      try",
      "        set pos to player position",
      "        set dur to (duration of current track) / 1000",
      "      end try",
      "      try",
      "        set artUrl to artwork url of current track",
      "      end try",
      "      set out to (player state as string) & \"||\" & (name of current track) & \"||\" & (artist of current "
      "track) & \"||Spotify||\" & pos & \"||\" & dur & \"||\" & artUrl",
      "    end try",
      "  end tell",
      "end if",
  });
}

}  // namespace

AppleScriptPlayers::AppleScriptPlayers(std::string interpreter, std::string artworkPath,
                                       std::shared_ptr<MediaPlayers> installed)
    : interpreter_(std::move(interpreter)), artworkPath_(std::move(artworkPath)), installed_(std::move(installed)) {}

// Without an `installed_` object neither player counts as installed, and control() then runs
// nothing.
bool AppleScriptPlayers::hasMusic() { return installed_ && installed_->hasDesktopEntry(kMusicBundle); }
bool AppleScriptPlayers::hasSpotify() { return installed_ && installed_->hasDesktopEntry(kSpotifyBundle); }

std::string AppleScriptPlayers::playersName() {
  return hasMusic() ? "Musique" : hasSpotify() ? "Spotify" : "";
}

// `out` is set before the blocks because Spotify's reads it and a block may leave it untouched.
// With neither player the script just returns "none".
std::string AppleScriptPlayers::buildMusicScript(bool hasMusic, bool hasSpotify, const std::string& artworkPath) {
  std::string script = "set out to \"none\"\n";
  if (hasMusic) script += musicBlock(artworkPath) + "\n";
  if (hasSpotify) script += spotifyBlock() + "\n";
  script += "return out";
  return script;
}

// Music's "if" is left open so that Spotify's part can continue it as "else if"; whichever comes
// last closes it. With both installed, only one gets the command: Music if it is running, else
// Spotify. With neither the result is empty. The command goes in as script text, unquoted.
std::string AppleScriptPlayers::buildControlScript(bool hasMusic, bool hasSpotify, const std::string& command) {
  std::string script;
  if (hasMusic) script += "if (running of application \"Music\") then\n  tell application \"Music\" to " + command + "\n";
  if (hasSpotify) {
    script += script.empty() ? "if" : "else if";
    script += " (running of application \"Spotify\") then\n  tell application \"Spotify\" to " + command + "\nend if";
  } else if (!script.empty()) {
    script += "end if";
  }
  return script;
}

// Reads numbers with a decimal comma as well as a point: "12,5" becomes 12.5. Anything not wholly
// a number gives 0, as "1,234.5" does, since it turns into "1.234.5" and parsing stops at the
// second point.
double AppleScriptPlayers::readNumber(const std::string& text) {
  std::string t(trimAscii(text, " \t"));
  for (auto& c : t)
    if (c == ',') c = '.';
  const char* b = t.data();
  const char* e = t.data() + t.size();
  // std::from_chars takes a minus sign but no plus.
  if (b != e && *b == '+') ++b;
  double v = 0;
  auto [end, ec] = std::from_chars(b, e, v);
  // std::from_chars also accepts "inf" and "nan", hence the finite check.
  if (b == e || ec != std::errc() || end != e || !std::isfinite(v)) return 0;
  return v;
}

// No output, blank output and "none" all give the default reply; a line with too few fields is
// marked unreadable instead.
PlayerReply AppleScriptPlayers::parseReply(const std::optional<std::string>& output) {
  PlayerReply reply;
  std::string text = output ? std::string(trimAscii(*output)) : std::string();
  if (text.empty() || text == "none") return reply;

  std::vector<std::string> f;
  // Empty fields are kept, so positions hold: "playing||A||B||Spotify||1||2||" gives seven fields,
  // the last one empty for a track without artwork.
  for (std::size_t start = 0;;) {
    auto bar = text.find("||", start);
    f.push_back(text.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) break;
    start = bar + 2;
  }
  // The first six fields, up to the duration, are required; artwork and file path may be absent.
  if (f.size() < 6) {
    reply.kind = PlayerReply::Kind::unreadable;
    return reply;
  }
  reply.kind = PlayerReply::Kind::track;
  reply.info = MusicInfo{f[0] == "playing", f[1], f[2], f[3], artworkField(f.size() >= 7 ? f[6] : std::string()),
                         readNumber(f[4]), readNumber(f[5])};
  // Only Music's block writes an eighth field.
  reply.file = f.size() >= 8 ? std::string(trimAscii(f[7])) : std::string();
  return reply;
}

ArtworkSource AppleScriptPlayers::artworkField(const std::string& field) {
  if (field.rfind("local:", 0) == 0) {
    std::string path = field;
    // Takes out every "local:", not just the first: "local:local:/a" gives "/a".
    for (auto p = path.find("local:"); p != std::string::npos; p = path.find("local:", p)) path.erase(p, 6);
    return ArtworkSource::file(std::move(path));
  }
  if (field.rfind("http", 0) == 0) return ArtworkSource::url(field);
  return {};
}

// The query's script also writes the cover to artworkPath_, so each call may replace that file's
// content.
PlayerReply AppleScriptPlayers::nowPlaying() {
  auto script = buildMusicScript(hasMusic(), hasSpotify(), artworkPath_);
  auto reply = parseReply(ProcessRunner::run(interpreter_, {"-e", script}, kScriptLimit));
  // The script writes only our own file: a reply naming any other file is
  // not read (an empty path opens nothing, and no search follows).
  auto& art = reply.info.artworkURL;
  if (art.kind == ArtworkSource::Kind::file && art.location != artworkPath_) art = ArtworkSource::file({});
  return reply;
}

void AppleScriptPlayers::control(MediaCommand command) {
  auto script = buildControlScript(hasMusic(), hasSpotify(), transportText(command));
  // Empty when neither player is installed: no interpreter is started for nothing.
  if (script.empty()) return;
  ProcessRunner::run(interpreter_, {"-e", script}, kScriptLimit);
}

}  // namespace brim
