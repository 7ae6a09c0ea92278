#pragma once

#include <string>
#include <string_view>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "core/reply.h"
#include "app/command_args.h"
#include "shell/app_context.h"
#include "shell/close_guard.h"

namespace tarvelo::shell {

// The shell's own commands, answered by the shell and never by the back end's command table:
//   dialog_open    {multiple?: bool, filters?: [{name, extensions}], defaultPath?: text}
//                  -> the chosen path (a list of paths with multiple: true), or null when cancelled
//   dialog_save    {defaultPath?: text, filters?: [{name, extensions}]}
//                  -> the chosen path, or null when cancelled
//   dialog_message {message: text, title?: text, kind?: "info" | "warning" | "error"}
//                  -> null once the box is closed
//   dialog_confirm {message: text, title?: text} -> true for OK, false otherwise
//   open_url       {url: text} -> null once the default program was started; only mailto:, tel:,
//                  http:// and https:// addresses
//   set_close_guard {active: bool} -> null; while active, closing the window first asks the page
//                  (see close_guard.h)
//   close_ready    {} -> null; the page has done what it had to do before the window closes
// Filter extensions are given without the dot and match in any case ("json" matches A.JSON).
// Runs the shell's own commands and the page's script dialogs for one window. Main thread only.
class ShellFacilities {
 public:
  // True for the names of the shell's own commands.
  static bool serves(std::string_view name);

  ShellFacilities(GtkWindow* parent, std::string title, Grants grants, CloseGuard& close_guard)
      : parent_(parent), title_(std::move(title)), grants_(std::move(grants)), close_guard_(close_guard) {}

  // Answers `reply` now or when the dialog closes. Call only for a name it `serves`.
  void handle(std::string_view name, const CallArguments& args, const Reply& reply);

  // The page's alert and confirm as native message boxes; other script dialogs are left to
  // the web view (answers false).
  bool show_script_dialog(WebKitScriptDialog* dialog);

  // Hands an address the navigation policy sent outside to the default program.
  void open_outside(const std::string& url);

  void forget_window() { parent_ = nullptr; }

 private:
  // One of the shell's own commands: its name, the dialog it needs granted (none when null),
  // and what answers it.
  struct Facility {
    std::string_view name;
    const char* dialog;
    void (ShellFacilities::*answer)(const CallArguments& args, const Reply& reply);
  };
  static const Facility kFacilities[];

  void dialog_open(const CallArguments& args, const Reply& reply) { open_file_dialog(false, args, reply); }
  void dialog_save(const CallArguments& args, const Reply& reply) { open_file_dialog(true, args, reply); }
  void dialog_message(const CallArguments& args, const Reply& reply) { message_box(false, args, reply); }
  void dialog_confirm(const CallArguments& args, const Reply& reply) { message_box(true, args, reply); }
  void open_file_dialog(bool save, const CallArguments& args, const Reply& reply);
  void message_box(bool confirm, const CallArguments& args, const Reply& reply);
  void open_url(const CallArguments& args, const Reply& reply);
  void set_close_guard(const CallArguments& args, const Reply& reply);
  void close_ready(const CallArguments& args, const Reply& reply);

  GtkWindow* parent_;
  std::string title_;
  Grants grants_;
  CloseGuard& close_guard_;
};

}  // namespace tarvelo::shell
