#pragma once
// Which of the three things the program does, from its arguments.
#include <string>
#include <vector>

namespace brim {

enum class LaunchMode { apercu, essai, application };

// Only the second entry selects a mode, compared exactly; the image mode
// needs the program path, the word and at least three more entries.
LaunchMode launchMode(const std::vector<std::string>& args);

}  // namespace brim
