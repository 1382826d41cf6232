#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>

namespace quarrow {

// Hands a file or folder to the desktop's application for it. The answer may
// come later: `done` gets an empty text once the path is handed over, or a
// short text that says in words what failed, and after it, on a line of its
// own, what the program that failed said, where there is more to tell. An
// answer that has not come when the opener goes never comes.
class Opener : public QObject {
public:
    using Done = std::function<void(const QString& failure)>;
    using QObject::QObject;

    virtual void Open(const QByteArray& path, const Done& done) = 0;
};

}  // namespace quarrow
