#include "shell/run.h"

#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <utility>

#include <gtk/gtk.h>

#include "core/console.h"
#include "app/app_state.h"
#include "app/runtime.h"
#include "app/startup.h"
#include "pictures/loader_limits.h"
#include "shell/event_delivery.h"
#include "shell/shell_window.h"
#include "shell/software_drawing.h"
#include "shell/window_icon.h"

namespace tarvelo::shell {
namespace {

// Sets `window`'s icon from an embedded PNG; throws on any failure. An X11 window icon must fit
// in one request (262,144 pixels at most, often only 65,435), so a 512 x 512 picture is handed
// over with its halvings down to 16 pixels, the largest that fit are kept and the window
// system picks from them; the full size stays in the list for the systems that take it.
void set_icon_from(GtkWindow* window, const char* resource) {
  if (!window) throw std::runtime_error("no main window");
  auto icon = decode_embedded_png(resource);
  if (!icon) throw std::runtime_error(icon.error());
  GBytes* bytes = g_bytes_new(icon->pixels.data(), icon->pixels.size());
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon->width, icon->height, icon->width * 4);
  g_bytes_unref(bytes);
  if (!pixbuf) throw std::runtime_error("the icon pixels make no picture");
  GList* sizes = nullptr;
  for (int side = icon->width / 2; side >= 16 && icon->width == icon->height; side /= 2)
    if (GdkPixbuf* smaller = gdk_pixbuf_scale_simple(pixbuf, side, side, GDK_INTERP_BILINEAR))
      sizes = g_list_prepend(sizes, smaller);
  sizes = g_list_append(sizes, pixbuf);
  gtk_window_set_icon_list(window, sizes);
  g_list_free_full(sizes, g_object_unref);
}

struct Start {
  AppState* state;
  ShellWindow* shell;
};

gboolean start_when_ready(gpointer data) {
  const auto* start = static_cast<Start*>(data);
  auto ready = setup_hook(*start->state, [&] { set_icon_from(start->shell->window(), kWindowIconResource); });
  if (!ready) {
    console_err(ready.error());
    // Nothing was registered and no command call was served: end now, without tearing down
    // the window or waiting for the page.
    std::_Exit(1);
  }
  start->shell->open();
  return G_SOURCE_REMOVE;
}

// The page's script engine collects its garbage once its heap has grown by a quarter since the
// last collection, instead of once it has doubled and never before 32 MiB more. A live set runs
// for hours and each play makes garbage at once (the autosave's text of the whole set, above all):
// with the engine's defaults the web view's memory climbed 20 to 35 MiB between collections, and
// whether the engine also collected on a timer of its own came by chance, once per start. A
// collection of the page's heap (about 15 MiB in a set of 500 tracks) takes milliseconds. The
// page's process inherits the environment; a value already set there is kept.
void collect_page_garbage_sooner() {
  g_setenv("JSC_smallHeapGrowthFactor", "1.25", FALSE);
  g_setenv("JSC_largeHeapSize", "4194304", FALSE);
}

}  // namespace

int run(int argc, char** argv, CommandHandler commands, const std::string& asset_prefix) {
  set_signal_dispositions();
  raise_open_file_limit();
  retain_freed_memory();
  limit_image_loaders();
  collect_page_garbage_sooner();

  std::optional<AppContext> context;
  if (auto failure = run_context_thread([&] { context = build_app_context(asset_prefix); })) {
    console_err(failure->message);
    return failure->exit_status;
  }

  const DrawingChoice drawing = prepare_drawing();

  if (!gtk_init_check(&argc, &argv)) {
    console_err("Running the application failed: cannot open the display (the program needs a graphical session)");
    return 1;
  }

  QueuedEventSink events;
  Runtime runtime;
  AppState state{events, runtime};
  ShellWindow shell(state, events, std::move(commands), context->window, context->grants, drawing.path);
  shell.load();
  // The small icon the window has from the start; the setup hook puts the large one in its place.
  try {
    set_icon_from(shell.window(), kDefaultIconResource);
  } catch (const std::exception&) {
  }

  Start start{&state, &shell};
  g_idle_add_full(G_PRIORITY_HIGH, &start_when_ready, &start, nullptr);
  gtk_main();

  // The window is closed. Worker threads may still run commands or hold overlay connections;
  // the process ends now, without waiting for them or running static destructors.
  std::_Exit(0);
}

}  // namespace tarvelo::shell
