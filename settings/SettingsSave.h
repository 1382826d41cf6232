#pragma once

#include <QString>

#include "IniRewrite.h"
#include "SettingsDisk.h"

#include <vector>

namespace quarrow {

// A save of the window's values in one rewrite of the settings file: the
// write routines of IniStore given it record their values instead of writing
// them, and Commit writes what they recorded.
class SettingsSave {
public:
    SettingsSave() = default;
    SettingsSave(const SettingsSave&) = delete;
    SettingsSave& operator=(const SettingsSave&) = delete;

    // Writes the recorded values as the routines would have one after the
    // other, but all or none, on a helper thread. The calling thread waits
    // `pause` after `pause`; a
    // disk that does not answer within the save's patience (SettingsHelper.h)
    // fails the save. Throws IniFileError naming the file and why.
    void Commit(const WriteLock::Pause& pause);

    void Record(const QString& section, const QString& key, const QString& value);

    // What the routines recorded so far, to tell later which values changed.
    const std::vector<IniEdit>& Recorded() const { return edits_; }
    // Forgets the writes of values that are as `before` recorded them: a
    // window that came up without reading the file then writes only what
    // its user changed, and keeps every stored value it never saw.
    void DropUnchanged(const std::vector<IniEdit>& before);

private:
    std::vector<IniEdit> edits_;
};

}  // namespace quarrow
