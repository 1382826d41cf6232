#pragma once

#include <stdexcept>
#include <string>

namespace quarrow {

// The settings-file error: a write that could not be made.
class IniFileError : public std::runtime_error {
public:
    explicit IniFileError(const std::string& message) : std::runtime_error(message) {}
};

// The write was refused only because another program kept the lock past this
// writer's patience; the same write may succeed once it lets go.
class IniFileBusy : public IniFileError {
public:
    using IniFileError::IniFileError;
};

}  // namespace quarrow
