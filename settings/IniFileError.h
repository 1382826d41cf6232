#pragma once

#include <stdexcept>
#include <string>

namespace quarrow {

// The settings-file error: a write that could not be made.
class IniFileError : public std::runtime_error {
public:
    explicit IniFileError(const std::string& message) : std::runtime_error(message) {}
};

// The write was refused because the lock was not to be had: another program
// kept it past this writer's patience (the same write may succeed once it
// lets go), or a link stands in the lock file's place and is not followed.
class IniFileBusy : public IniFileError {
public:
    using IniFileError::IniFileError;
};

}  // namespace quarrow
