#pragma once

#include <QString>

#include "IniValues.h"
#include "SettingsDisk.h"

namespace quarrow {

// The window's settings read at once: the read routines of IniStore given it
// answer from one read of the settings file, made on a helper thread when it
// is made. The calling thread waits `pause` after `pause`; a disk that does
// not answer within the read's patience (SettingsHelper.h) leaves every
// routine its default, as a missing file does.
class SettingsLoad {
public:
    explicit SettingsLoad(const WriteLock::Pause& pause);
    SettingsLoad(const SettingsLoad&) = delete;
    SettingsLoad& operator=(const SettingsLoad&) = delete;

    // The read ended within the patience.
    bool Complete() const { return complete_; }

    QString ReadString(const QString& section, const QString& key,
                       const QString& defaultValue) const;

private:
    IniValues values_;
    bool complete_ = false;
};

}  // namespace quarrow
