#include "lib/dispatch.h"

namespace tarvelo {

std::string command_not_found_text(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

bool dispatch_command(std::string_view, const nlohmann::json&, const Reply&, AppState&) { return false; }

}  // namespace tarvelo
