#pragma once

#include <QString>
#include <chrono>
#include <functional>

#include "MimeApps.h"
#include "Opener.h"

namespace quarrow {

// Opens with the desktop's own opener program (xdg-open) and tells how it
// ended. A folder never opens with this program itself: where the desktop
// would pick it for folders, the next application for folders opens it, and
// where there is none, that is the failure. What the desktop's configuration
// and the path say is read on a helper thread: a share that stopped answering
// cannot hold the window, and a path that does not answer in time fails.
class DesktopOpener final : public Opener {
public:
    struct Setup {
        QString opener = QStringLiteral("xdg-open");
        // How this program is known to the desktop: its desktop entry, and
        // the file name of its executable in any other entry's Exec line.
        QString ownDesktopId = QStringLiteral("org.quarrow.Quarrow.desktop");
        QString ownProgram;
        std::function<XdgDirs()> dirs = XdgDirs::FromEnvironment;
        // Whether a path is a folder, asked of its file system.
        std::function<bool(const QByteArray&)> isFolder = IsFolder;
        // How long the desktop's configuration and the path may take to tell
        // how to open it; they are read off the window's thread.
        std::chrono::milliseconds patience{2000};
    };
    static bool IsFolder(const QByteArray& path);

    explicit DesktopOpener(QObject* parent = nullptr);
    DesktopOpener(Setup setup, QObject* parent);
    ~DesktopOpener() override;
    DesktopOpener(const DesktopOpener&) = delete;
    DesktopOpener& operator=(const DesktopOpener&) = delete;
    DesktopOpener(DesktopOpener&&) = delete;
    DesktopOpener& operator=(DesktopOpener&&) = delete;

    void Open(const QByteArray& path, const Done& done) override;

private:
    // How to open a path, as the desktop's configuration and the path tell.
    struct Way {
        QList<DesktopEntry> applications;  // for folders, in the desktop's order
        bool folderForThisProgram = false;
    };
    static Way WayFor(const Setup& setup, const QByteArray& path);
    static bool IsOwn(const Setup& setup, const DesktopEntry& entry);
    void OpenThe(const Way& way, const QByteArray& path, const Done& done);
    void OpenFolder(const QList<DesktopEntry>& applications, const QByteArray& path,
                    const Done& done);
    void Launch(const DesktopEntry& entry, const QByteArray& path, const Done& done) const;
    void RunOpener(const QByteArray& path, const Done& done);

    Setup setup_;
};

}  // namespace quarrow
