#pragma once

#include <QByteArray>

#include <chrono>
#include <optional>

#include "SettingsHelper.h"
#include "SettingsPath.h"

namespace quarrow {

// Qt, and fontconfig beneath it, read files of the user's config folder on
// the window's thread as they start (the logging rules in
// QtProject/qtlogging.ini, the fonts' configuration, the desktop's theme),
// before any code of the program can wait for them. Where that folder's disk
// does not answer, they would hold the window back for as long.
//
// Made before the QApplication: looks at the config folder on a helper thread
// for `patience` at most. Where it does not answer, the toolkit's start-up is
// pointed at a folder that holds nothing ($XDG_CONFIG_HOME), the settings keep
// the real one (PinnedSettingsFolder), and their start-up read gives up at
// once, as it could only wait for the same disk. EndStartup gives the
// environment back as the user had it, for the programs the window starts.
class ToolkitStartup {
public:
    explicit ToolkitStartup(std::chrono::milliseconds patience);
    ~ToolkitStartup() { EndStartup(); }
    ToolkitStartup(const ToolkitStartup&) = delete;
    ToolkitStartup& operator=(const ToolkitStartup&) = delete;

    // The config folder did not answer and is hidden from the toolkit.
    bool FolderHidden() const { return pin_.has_value(); }
    void EndStartup();

    // What the toolkit is pointed at meanwhile: no file can be there.
    static constexpr char kNoFolder[] = "/dev/null/config";

private:
    std::optional<PinnedSettingsFolder> pin_;
    std::optional<QByteArray> original_;  // nothing: the variable was not set
    SettingsPatience patience_;
};

}  // namespace quarrow
