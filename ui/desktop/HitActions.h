#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

class QMimeData;

namespace quarrow {

class Opener;

// What the user can do with one found entry besides reading its name. The path
// stays bytes all the way to the other program; none of it passes a shell.
// What fails is told through `report`, with the entry's path.
class HitActions {
public:
    using Report = std::function<void(const QString& message)>;
    // How long a file manager has to answer before the folder opens instead.
    static constexpr int kFileManagerWaitMs = 2000;

    explicit HitActions(QByteArray path);

    const QByteArray& Path() const { return path_; }
    // The path as the list would show it, for a tooltip or a screen reader.
    QString ShownPath() const;
    // The folder that holds the entry, ending in "/".
    QByteArray Folder() const;
    // The path as text and as a file URL list: a terminal takes the one (quoted
    // where the path holds a control character, ShellText.h), a file manager
    // the other. What a drag carries; the caller owns the result.
    QMimeData* MimeData() const;
    // The same, and the copied file as file managers paste it: GNOME's list
    // (Files, Thunar, Nemo, Caja, PCManFM) and KDE's mark of a copy, not a
    // cut. What Copy puts on the clipboard; the caller owns the result.
    QMimeData* ClipboardData() const;

    // With the desktop's default application for the entry's type.
    void Open(Opener& opener, const Report& report) const;
    // In the file manager, with the entry selected; where no file manager
    // answers over D-Bus in time, the folder opens with its application.
    // Nothing waits for the answer.
    void ShowInFolder(Opener& opener, const Report& report) const;
    void Copy() const;

private:
    QByteArray path_;
};

}  // namespace quarrow
