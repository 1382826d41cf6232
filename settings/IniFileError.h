#pragma once

#include <stdexcept>
#include <string>

namespace quarrow {

// The settings-file error: a write that could not be made.
class IniFileError : public std::runtime_error {
public:
    explicit IniFileError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace quarrow
