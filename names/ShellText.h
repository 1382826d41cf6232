#pragma once

#include <string>
#include <string_view>

namespace quarrow {

// A path as text for a terminal. A path with a control character, or a byte
// outside valid UTF-8, is quoted as a shell reads it back byte for byte (as
// GNU ls --quoting-style=shell-escape shows it: 'x'$'\n''y'), so that pasting
// it can neither end a command line nor start a terminal sequence, and the
// terminal gets nothing it would have to replace. Any other path stays as it
// is.
std::string ShellText(std::string_view path);

}  // namespace quarrow
