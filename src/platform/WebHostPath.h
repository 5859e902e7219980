#pragma once
// The brimlet-webhost this build made, by its absolute path; empty where none
// was built (no Qt WebEngine). It names the build folder, so it lives in a
// source the build generates (src/platform/CMakeLists.txt) and on no compile
// line: WebHostView.cpp then compiles the same in every clone and hits the
// compiler cache. Constant-initialised.
namespace brim {

extern const char kWebHostPath[];

}  // namespace brim
