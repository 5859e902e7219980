#pragma once

namespace brim {

// The island's current view.
enum class AppView { home, drop, cast, party, dashboard, choice, notification, onboarding, nuvelo };

}  // namespace brim
