/*
 * Draws a random UUID through libuuid and returns its text without the closing NUL.
 */
#include "base/Uuid.h"

#include <uuid/uuid.h>

namespace brim {

std::string newUUID() {
  uuid_t id;
  uuid_generate_random(id);
  char text[37];
  uuid_unparse_upper(id, text);
  return std::string(text, 36);
}

}  // namespace brim
