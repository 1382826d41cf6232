#pragma once

#include <QString>
#include <functional>

#include "MimeApps.h"
#include "Opener.h"

namespace quarrow {

// Opens with the desktop's own opener program (xdg-open) and tells how it
// ended. A folder never opens with this program itself: where the desktop
// would pick it for folders, the next application for folders opens it, and
// where there is none, that is the failure.
class DesktopOpener final : public Opener {
public:
    struct Setup {
        QString opener = QStringLiteral("xdg-open");
        // How this program is known to the desktop: its desktop entry, and
        // the file name of its executable in any other entry's Exec line.
        QString ownDesktopId = QStringLiteral("org.quarrow.Quarrow.desktop");
        QString ownProgram;
        std::function<XdgDirs()> dirs = XdgDirs::FromEnvironment;
    };

    explicit DesktopOpener(QObject* parent = nullptr);
    DesktopOpener(Setup setup, QObject* parent);
    ~DesktopOpener() override;
    DesktopOpener(const DesktopOpener&) = delete;
    DesktopOpener& operator=(const DesktopOpener&) = delete;
    DesktopOpener(DesktopOpener&&) = delete;
    DesktopOpener& operator=(DesktopOpener&&) = delete;

    void Open(const QByteArray& path, const Done& done) override;

private:
    bool IsOwn(const DesktopEntry& entry) const;
    bool OpensFolders(const QList<DesktopEntry>& applications) const;
    void OpenFolder(const QList<DesktopEntry>& applications, const QByteArray& path,
                    const Done& done);
    void Launch(const DesktopEntry& entry, const QByteArray& path, const Done& done) const;
    void RunOpener(const QByteArray& path, const Done& done);

    Setup setup_;
};

}  // namespace quarrow
