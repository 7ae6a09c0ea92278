#pragma once

#include <string>

namespace tarvelo {

// The system's own text for an errno value ("No such file or directory"); used wherever an
// error text ends with what the operating system said.
std::string system_error_text(int errnum);

}  // namespace tarvelo
