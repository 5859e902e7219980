#pragma once
#include <string>

namespace brim {
// A fresh random UUID in upper case, e.g. "E621E1F8-C36C-495A-93FC-0C247A3E6E5F".
std::string newUUID();
}  // namespace brim
