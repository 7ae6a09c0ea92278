#pragma once

#include <string_view>

namespace tarvelo {

// Line-atomic console output: each call writes the whole line and its line feed with one
// write(2) under one lock, so lines from worker threads never interleave.
void console_out(std::string_view line);
void console_err(std::string_view line);

}  // namespace tarvelo
