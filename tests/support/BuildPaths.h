#pragma once
// The folders and programs the tests, benchmarks and tools find by path.
// Their values name the checkout and the build folder, so they live in one
// generated source (see the top CMakeLists.txt) and not in any header or
// compile line: everything else compiles the same in every folder, and a
// clone elsewhere finds it in the compiler cache. Constant-initialised:
// safe to read from other files' static initialisers.
namespace brim::paths {

extern const char kSourceDir[];         // the checkout
extern const char kBuildDir[];          // this build's folder
extern const char kCMake[];             // the cmake that configured it
extern const char kRelayDir[];          // the friends tests' Socket.IO relay
extern const char kLsanSuppressions[];  // GTK's and fonts' lifelong caches
extern const char kWaylandWindow[];     // a full-screen window of a Wayland client
extern const char kBrimlet[];           // the program
extern const char kBrimletSign[];
extern const char kBrimletNearby[];
extern const char kUpdaterMarker[];
extern const char kInstancePeer[];
extern const char kNearbyFlood[];  // copies of a nearby advertisement
extern const char kClipboardOwner[];
extern const char kDragSource[];
extern const char kDropTarget[];
extern const char kEssaiNuvelo[];
extern const char kJsEval[];
extern const char kFakeAssistant[];
extern const char kCastPeer[];        // one end of a screen cast (empty without brimlet-webhost)
extern const char kCalendarReader[];  // brimlet-calendar-reader, beside the program
extern const char kWebHost[];         // brimlet-webhost, beside the program (empty without Qt WebEngine)
extern const char kPlainVideoHost[];  // a web host whose watched cast is a plain white window
extern const char kVirtualPointer[];   // a pointer device on a Wayland seat
extern const char kVirtualKeyboard[];  // a keyboard device on a Wayland seat

}  // namespace brim::paths
