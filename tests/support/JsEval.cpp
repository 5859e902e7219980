// Test helper: evaluates the script read from standard input with
// JavaScriptCore, the engine of the web views, and writes the resulting
// string to standard output. Exit status 0 for a string result, 1 otherwise.
//
// Built without sanitizers: the engine shares libstdc++ template code with
// the instrumented test binaries, which the vptr check cannot follow.
#include <jsc/jsc.h>

#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>

int main() {
  std::string script((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  JSCContext* ctx = jsc_context_new();
  JSCValue* v = jsc_context_evaluate(ctx, script.data(), static_cast<gssize>(script.size()));
  int status = 1;
  if (JSCException* e = jsc_context_get_exception(ctx)) {
    std::fprintf(stderr, "%s\n", jsc_exception_get_message(e));
  } else if (jsc_value_is_string(v)) {
    char* s = jsc_value_to_string(v);
    std::fputs(s, stdout);
    g_free(s);
    status = 0;
  }
  g_object_unref(v);
  g_object_unref(ctx);
  return status;
}
