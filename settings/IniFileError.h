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

// Busy because the program that holds the lock was ended and cannot go: one
// of its threads is stuck, as in a write to a disk that does not answer. The
// window tells this in its own words (file name and process).
class IniLockHolderEnded : public IniFileBusy {
public:
    IniLockHolderEnded(const std::string& fileName, long process)
        : IniFileBusy("Unable to write to " + fileName +
                      ": the program holding its lock (process " + std::to_string(process) +
                      ") no longer answers"),
          fileName_(fileName),
          process_(process) {}
    const std::string& FileName() const { return fileName_; }
    long Process() const { return process_; }

private:
    std::string fileName_;
    long process_;
};

}  // namespace quarrow
