#pragma once
// The listening party page's bridge. Main thread only.
#include "base/Published.h"

#include <memory>

namespace brim {

class SystemData;

class PartyBridge : public ObservableObject {
 public:
  explicit PartyBridge(SystemData& data) : data_(&data) {}

 private:
  SystemData* data_;  // outlives the bridge: both belong to the application model
};

}  // namespace brim
