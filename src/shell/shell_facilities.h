#pragma once

#include <array>
#include <string>
#include <string_view>

#include <gtk/gtk.h>
#include <nlohmann/json.hpp>
#include <webkit2/webkit2.h>

#include "lib/platform/reply.h"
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
inline constexpr std::array<std::string_view, 7> kShellCommands = {
    "dialog_open", "dialog_save", "dialog_message", "dialog_confirm", "open_url", "set_close_guard", "close_ready"};

bool is_shell_command(std::string_view name);

// Runs the shell's own commands and the page's script dialogs for one window. Main thread only.
class ShellFacilities {
 public:
  ShellFacilities(GtkWindow* parent, std::string title, Grants grants, CloseGuard& close_guard)
      : parent_(parent), title_(std::move(title)), grants_(std::move(grants)), close_guard_(close_guard) {}

  // Answers `reply` now or when the dialog closes. Call only for an `is_shell_command` name.
  void handle(std::string_view name, const nlohmann::json& args, const Reply& reply);

  // The page's alert and confirm as native message boxes; other script dialogs are left to
  // the web view (answers false).
  bool show_script_dialog(WebKitScriptDialog* dialog);

  // Hands an address the navigation policy sent outside to the default program.
  void open_outside(const std::string& url);

  void forget_window() { parent_ = nullptr; }

 private:
  void open_file_dialog(bool save, const nlohmann::json& args, const Reply& reply);
  void message_box(bool confirm, const nlohmann::json& args, const Reply& reply);
  void open_url(const nlohmann::json& args, const Reply& reply);
  void set_close_guard(const nlohmann::json& args, const Reply& reply);

  GtkWindow* parent_;
  std::string title_;
  Grants grants_;
  CloseGuard& close_guard_;
};

}  // namespace tarvelo::shell
