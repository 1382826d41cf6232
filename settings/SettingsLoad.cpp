#include "SettingsLoad.h"

#include "IniFile.h"
#include "SettingsHelper.h"
#include "SettingsPath.h"

#include <memory>
#include <utility>

namespace quarrow {

SettingsLoad::SettingsLoad(const WriteLock::Pause& pause) {
    // Shared, as a read given up on still ends some time, and then stores
    // what it read.
    auto read = std::make_shared<IniValues>();
    auto work = [read, fileName = SettingsFileName(RunningExecutablePath()),
                 folder = SettingsFolder()](const auto&) {
        *read = IniFile(fileName, folder).ReadAll();
    };
    complete_ = RunOnHelper(std::move(work), pause, CurrentSettingsPatience().read);
    if (complete_) values_ = std::move(*read);
}

QString SettingsLoad::ReadString(const QString& section, const QString& key,
                                 const QString& defaultValue) const {
    return values_.Find(section, key).value_or(defaultValue);
}

}  // namespace quarrow
