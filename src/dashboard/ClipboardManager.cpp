#include "dashboard/ClipboardManager.h"
