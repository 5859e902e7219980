#include "party/PartyBridge.h"
