#pragma once
// The cached icons of the applications that notices come from, by
// application identifier. Icons found are kept for the process's life; a
// miss is not kept, so an application installed later is found.
//
// Main thread only.
#include "platform/AppIconSource.h"

#include <optional>
#include <string>

namespace brim {

class AppIcons {
 public:
  // Where icons are looked up; none until the program sets it.
  static void setSource(AppIconSource* source);
  static std::optional<std::string> icon(const std::string& bundleID);
  static void clearForTests();
};

}  // namespace brim
