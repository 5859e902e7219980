/* A mouse for tests under a Wayland compositor with no input devices: a
 * virtual pointer that moves and clicks as told, one command a line on
 * standard input, answering "ok" to each once the compositor has it:
 *   move X Y        the pointer to (X, Y) on the output layout of W x H
 *   press / release the left button
 *   click X Y       move, press, release
 * It stays as long as its input is open: the seat keeps a pointer while
 * it runs. Usage: vpointer W H */
#include "virtual-pointer-client.h"

#include <linux/input-event-codes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <wayland-client.h>

static struct zwlr_virtual_pointer_manager_v1* manager;
static struct wl_seat* seat;

static void global(void* data, struct wl_registry* r, uint32_t name, const char* iface, uint32_t version) {
  (void)data;
  (void)version;
  if (strcmp(iface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
    manager = wl_registry_bind(r, name, &zwlr_virtual_pointer_manager_v1_interface, 1);
  else if (strcmp(iface, wl_seat_interface.name) == 0 && !seat)
    seat = wl_registry_bind(r, name, &wl_seat_interface, 1);
}
static void global_remove(void* data, struct wl_registry* r, uint32_t name) {
  (void)data;
  (void)r;
  (void)name;
}
static const struct wl_registry_listener registry_listener = {global, global_remove};

static uint32_t now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (uint32_t)(t.tv_sec * 1000 + t.tv_nsec / 1000000);
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: vpointer WIDTH HEIGHT\n");
    return 2;
  }
  unsigned w = (unsigned)atoi(argv[1]), h = (unsigned)atoi(argv[2]);
  struct wl_display* d = wl_display_connect(NULL);
  if (!d) {
    fprintf(stderr, "vpointer: no Wayland display\n");
    return 1;
  }
  struct wl_registry* r = wl_display_get_registry(d);
  wl_registry_add_listener(r, &registry_listener, NULL);
  wl_display_roundtrip(d);
  if (!manager) {
    fprintf(stderr, "vpointer: the compositor offers no virtual pointer\n");
    return 1;
  }
  struct zwlr_virtual_pointer_v1* p = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(manager, seat);
  wl_display_roundtrip(d);
  printf("ready\n");
  fflush(stdout);
  char line[256];
  while (fgets(line, sizeof line, stdin)) {
    unsigned x = 0, y = 0;
    if (sscanf(line, "move %u %u", &x, &y) == 2 || sscanf(line, "click %u %u", &x, &y) == 2) {
      zwlr_virtual_pointer_v1_motion_absolute(p, now_ms(), x, y, w, h);
      zwlr_virtual_pointer_v1_frame(p);
    }
    if (strncmp(line, "press", 5) == 0 || strncmp(line, "click", 5) == 0) {
      zwlr_virtual_pointer_v1_button(p, now_ms(), BTN_LEFT, WL_POINTER_BUTTON_STATE_PRESSED);
      zwlr_virtual_pointer_v1_frame(p);
    }
    if (strncmp(line, "release", 7) == 0 || strncmp(line, "click", 5) == 0) {
      zwlr_virtual_pointer_v1_button(p, now_ms(), BTN_LEFT, WL_POINTER_BUTTON_STATE_RELEASED);
      zwlr_virtual_pointer_v1_frame(p);
    }
    if (wl_display_roundtrip(d) < 0) return 1;
    printf("ok\n");
    fflush(stdout);
  }
  zwlr_virtual_pointer_v1_destroy(p);
  wl_display_roundtrip(d);
  wl_display_disconnect(d);
  return 0;
}
