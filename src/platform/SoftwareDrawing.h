#pragma once
// Keeps the GL driver out of the island's process. Nothing here draws with
// OpenGL: the views are Cairo and the pages draw in software (their settings
// never ask for acceleration). Yet GTK probes GLX when it opens the display,
// and WebKit opens an EGL display when its first page loads, once to choose
// how the page's pictures travel and once to find the GPU's render node to
// hand to the web process; each loads the driver (with the software one,
// all of LLVM, 10 MiB of private memory) for the whole life of the process.
//
// Sets, for this process and the web processes it starts, the environment
// that turns those off; a variable the user set is left as it is. Call
// before GTK starts and before any thread does (setenv is not thread-safe).
//
// The web process still opens its own EGL display: WebKit needs one there.
namespace brim {

void useSoftwareDrawing();

}  // namespace brim
