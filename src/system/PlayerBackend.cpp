/*
 * Maps transport commands to their texts and back; the switch holds the only spellings, and the
 * parser compares against it.
 */
#include "system/PlayerBackend.h"

namespace brim {

std::optional<MediaCommand> transportCommand(const std::string& text) {
  // A command missing from this list is never recognised, even if transportText names it.
  for (auto c : {MediaCommand::previous, MediaCommand::playPause, MediaCommand::next, MediaCommand::play,
                 MediaCommand::pause})
    if (text == transportText(c)) return c;
  return std::nullopt;
}

const char* transportText(MediaCommand command) {
  switch (command) {
    case MediaCommand::previous: return "previous track";
    case MediaCommand::playPause: return "playpause";
    case MediaCommand::next: return "next track";
    case MediaCommand::play: return "play";
    case MediaCommand::pause: return "pause";
  }
  return "playpause";
}

}  // namespace brim
