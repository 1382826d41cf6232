#include "SettingsSave.h"

#include "IniFile.h"
#include "IniFileError.h"
#include "SettingsHelper.h"
#include "SettingsPath.h"

#include <algorithm>
#include <mutex>
#include <utility>

namespace quarrow {

namespace {

// One save at a time: one given up on while stuck in the disk must not land
// after a later one. Never destroyed, as a stuck save may outlive the program's
// own end.
std::mutex& SaveTurn() {
    static auto* turn = new std::mutex;
    return *turn;
}

}  // namespace

void SettingsSave::Record(const QString& section, const QString& key, const QString& value) {
    edits_.push_back({section, key, value});
}

void SettingsSave::DropUnchanged(const std::vector<IniEdit>& before) {
    std::erase_if(edits_, [&](const IniEdit& edit) {
        return std::any_of(before.begin(), before.end(), [&](const IniEdit& old) {
            return old.section == edit.section && old.key == edit.key && old.value == edit.value;
        });
    });
}

void SettingsSave::Commit(const WriteLock::Pause& pause) {
    if (edits_.empty()) return;
    const QString fileName = SettingsFileName(RunningExecutablePath());
    const QString folder = SettingsFolder();
    auto work = [fileName, folder, edits = std::move(edits_)](const auto& stillWanted) {
        const std::lock_guard turn(SaveTurn());
        if (!stillWanted()) return;
        IniFile(fileName, folder).Write(edits, stillWanted);
    };
    edits_.clear();
    if (!RunOnHelper(std::move(work), pause, CurrentSettingsPatience().write))
        throw IniFileError(
            ("Unable to write to " + fileName + ": the disk does not answer").toStdString());
}

}  // namespace quarrow
