#pragma once
// Fresh random (version 4) UUIDs, written like Foundation's uuidString:
// upper-case hexadecimal in the 8-4-4-4-12 form. Thread-safe.
#include <string>

namespace brim {

std::string newUUID();

}  // namespace brim
