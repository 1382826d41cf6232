#include "ToolkitStartup.h"

#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <string>

namespace quarrow {

namespace {

constexpr char kVariable[] = "XDG_CONFIG_HOME";

// What the toolkit may look at: the folder, and every entry in it as it
// stands (a mount point in it is asked too; links are not followed).
void LookAt(const std::string& folder) {
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0) return;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    while (const dirent* entry = ::readdir(dir))
        ::fstatat(::dirfd(dir), entry->d_name, &status, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT);
    ::closedir(dir);
}

}  // namespace

ToolkitStartup::ToolkitStartup(std::chrono::milliseconds patience)
    : patience_(CurrentSettingsPatience()) {
    const std::string folder = QFile::encodeName(SettingsFolder()).toStdString();
    if (RunOnHelper([folder](const auto&) { LookAt(folder); }, {}, patience)) return;
    pin_.emplace();
    if (qEnvironmentVariableIsSet(kVariable)) original_ = qgetenv(kVariable);
    qputenv(kVariable, kNoFolder);
    SetSettingsPatience({std::chrono::milliseconds(0), patience_.write});
}

void ToolkitStartup::EndStartup() {
    if (!pin_) return;
    if (original_) {
        qputenv(kVariable, *original_);
    } else {
        qunsetenv(kVariable);
    }
    SetSettingsPatience(patience_);
    pin_.reset();
}

}  // namespace quarrow
