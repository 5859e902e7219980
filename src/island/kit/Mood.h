#pragma once
// The mascot's mood: it selects the mascot's motion and face.

namespace brim {

enum class Mood { sleeping, idle, happy, dancing, worried };

}  // namespace brim
