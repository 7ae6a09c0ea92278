#pragma once

#include <expected>
#include <string>

namespace tarvelo {

// What a file command answers: its compact JSON text ("null" when there is nothing to say), or
// the error text that rejects the call.
using CommandAnswer = std::expected<std::string, std::string>;

}  // namespace tarvelo
