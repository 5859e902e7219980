/* A keyboard for tests under a Wayland compositor with no input devices: a
 * virtual keyboard with the default "us" keymap, created once and kept, so
 * that the seat has a keyboard from before the first client starts (a
 * client binds its keyboard when the seat gains one, and may miss a key sent
 * by a keyboard made for that key alone). One command a line on standard
 * input, answering once the compositor has the keys:
 *   key NAME        press and release the key of that keysym (Escape, a, Return)
 * "ok", or "unknown" for a keysym that no key of the keymap gives at its
 * first level. It stays as long as its input is open. Usage: vkeyboard */
#define _GNU_SOURCE
#include "virtual-keyboard-client.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

static struct zwp_virtual_keyboard_manager_v1* manager;
static struct wl_seat* seat;

static void global(void* data, struct wl_registry* r, uint32_t name, const char* iface, uint32_t version) {
  (void)data;
  (void)version;
  if (strcmp(iface, zwp_virtual_keyboard_manager_v1_interface.name) == 0)
    manager = wl_registry_bind(r, name, &zwp_virtual_keyboard_manager_v1_interface, 1);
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

/* The keymap's text, terminated, in a file the compositor maps. */
static int keymap_file(struct xkb_keymap* keymap, uint32_t* size) {
  char* text = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
  if (!text) return -1;
  size_t n = strlen(text) + 1;
  int fd = memfd_create("vkeyboard-keymap", MFD_CLOEXEC);
  if (fd >= 0 && write(fd, text, n) != (ssize_t)n) {
    close(fd);
    fd = -1;
  }
  free(text);
  *size = (uint32_t)n;
  return fd;
}

/* The evdev code of the key whose first level gives the keysym, or -1. */
static int key_for(struct xkb_keymap* keymap, xkb_keysym_t sym) {
  for (xkb_keycode_t k = xkb_keymap_min_keycode(keymap); k <= xkb_keymap_max_keycode(keymap); ++k) {
    const xkb_keysym_t* syms = NULL;
    int n = xkb_keymap_key_get_syms_by_level(keymap, k, 0, 0, &syms);
    for (int i = 0; i < n; ++i)
      if (syms[i] == sym && k >= 8) return (int)k - 8;
  }
  return -1;
}

int main(void) {
  struct xkb_context* ctx = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  struct xkb_rule_names names = {.layout = "us"};
  struct xkb_keymap* keymap = ctx ? xkb_keymap_new_from_names(ctx, &names, XKB_KEYMAP_COMPILE_NO_FLAGS) : NULL;
  if (!keymap) {
    fprintf(stderr, "vkeyboard: no \"us\" keymap\n");
    return 1;
  }
  struct wl_display* d = wl_display_connect(NULL);
  if (!d) {
    fprintf(stderr, "vkeyboard: no Wayland display\n");
    return 1;
  }
  struct wl_registry* r = wl_display_get_registry(d);
  wl_registry_add_listener(r, &registry_listener, NULL);
  wl_display_roundtrip(d);
  if (!manager || !seat) {
    fprintf(stderr, "vkeyboard: the compositor offers no virtual keyboard\n");
    return 1;
  }
  struct zwp_virtual_keyboard_v1* kb = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(manager, seat);
  uint32_t size = 0;
  int fd = keymap_file(keymap, &size);
  if (fd < 0) {
    fprintf(stderr, "vkeyboard: cannot write the keymap\n");
    return 1;
  }
  zwp_virtual_keyboard_v1_keymap(kb, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, size);
  close(fd);
  if (wl_display_roundtrip(d) < 0) return 1;
  printf("ready\n");
  fflush(stdout);
  char line[256];
  while (fgets(line, sizeof line, stdin)) {
    char name[64];
    const char* answer = "ok";
    if (sscanf(line, "key %63s", name) == 1) {
      xkb_keysym_t sym = xkb_keysym_from_name(name, XKB_KEYSYM_NO_FLAGS);
      int key = sym == XKB_KEY_NoSymbol ? -1 : key_for(keymap, sym);
      if (key < 0) {
        answer = "unknown";
      } else {
        zwp_virtual_keyboard_v1_key(kb, now_ms(), (uint32_t)key, WL_KEYBOARD_KEY_STATE_PRESSED);
        zwp_virtual_keyboard_v1_key(kb, now_ms(), (uint32_t)key, WL_KEYBOARD_KEY_STATE_RELEASED);
      }
    } else {
      answer = "unknown";
    }
    if (wl_display_roundtrip(d) < 0) return 1;
    printf("%s\n", answer);
    fflush(stdout);
  }
  zwp_virtual_keyboard_v1_destroy(kb);
  wl_display_roundtrip(d);
  wl_display_disconnect(d);
  xkb_keymap_unref(keymap);
  xkb_context_unref(ctx);
  return 0;
}
