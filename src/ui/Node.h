#pragma once
// The laid-out tree behind View values. Hosts and tests read it; views build
// it through View.h only.
//
// Pieces: the base node (NodeBase.h); leaves (NodeLeaves.h); containers
// (NodeStacks.h: stacks, z-stack and grid; NodeFlow.h); wrappers
// (NodeWrappers.h: layout; NodeEffects.h; NodeInput.h; NodeComponents.h:
// identity and life).
#include "ui/NodeBase.h"
#include "ui/NodeComponents.h"
#include "ui/NodeEffects.h"
#include "ui/NodeFlow.h"
#include "ui/NodeInput.h"
#include "ui/NodeLeaves.h"
#include "ui/NodeStacks.h"
#include "ui/NodeWrappers.h"
