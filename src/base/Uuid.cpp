#include "base/Uuid.h"

#include <uuid/uuid.h>

namespace brim {
std::string newUUID() {
  uuid_t u;
  uuid_generate_random(u);
  char text[37];
  uuid_unparse_upper(u, text);
  return text;
}
}  // namespace brim
