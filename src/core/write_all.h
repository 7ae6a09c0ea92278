#pragma once

#include <string_view>

namespace tarvelo {

// Writes every byte to `fd`, going on after partial and interrupted writes. Answers 0, or the
// errno of the write that failed.
[[nodiscard]] int write_all(int fd, std::string_view bytes) noexcept;

}  // namespace tarvelo
