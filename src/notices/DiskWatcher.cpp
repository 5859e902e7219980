#include "notices/DiskWatcher.h"

namespace brim {
bool DiskWatcher::allowImages = false;
}
