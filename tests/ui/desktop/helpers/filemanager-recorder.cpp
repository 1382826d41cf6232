// Stands in for a file manager on the session bus: answers
// org.freedesktop.FileManager1 and appends each call it gets to a file, one
// line per call: the method, the URIs joined by blanks, the start-up id, by tabs.
// Usage: filemanager-recorder OUT [--refusing | --silent]
// (--refusing answers every call with an error, --silent never answers one)
// It ends on Quit, or once its bus is gone.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QFile>
#include <QTimer>
#include <cstdio>

class FileManager : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    enum class Answer { Done, Refusing, Silent };
    FileManager(QString out, Answer answer) : out_(std::move(out)), answer_(answer) {}

public slots:
    void ShowItems(const QStringList& uris, const QString& startupId) {
        Record("ShowItems", uris, startupId);
    }
    void ShowFolders(const QStringList& uris, const QString& startupId) {
        Record("ShowFolders", uris, startupId);
    }
    void ShowItemProperties(const QStringList& uris, const QString& startupId) {
        Record("ShowItemProperties", uris, startupId);
    }
    void Quit() { QCoreApplication::quit(); }

private:
    void Record(const char* method, const QStringList& uris, const QString& startupId) {
        // Written beside the file and renamed over it: a test that sees the
        // file sees every record in it whole.
        QByteArray records;
        if (QFile old(out_); old.open(QIODevice::ReadOnly)) records = old.readAll();
        records +=
            QByteArray(method) + '\t' + uris.join(' ').toUtf8() + '\t' + startupId.toUtf8() + '\n';
        const QString part = out_ + QStringLiteral(".part");
        if (QFile file(part); file.open(QIODevice::WriteOnly)) file.write(records);
        ::rename(QFile::encodeName(part).constData(), QFile::encodeName(out_).constData());
        if (answer_ == Answer::Refusing)
            sendErrorReply(QDBusError::Failed, QStringLiteral("refused"));
        if (answer_ == Answer::Silent) setDelayedReply(true);
    }

    QString out_;
    Answer answer_;
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 2) return 2;
    FileManager::Answer answer = FileManager::Answer::Done;
    if (args.contains(QStringLiteral("--refusing"))) answer = FileManager::Answer::Refusing;
    if (args.contains(QStringLiteral("--silent"))) answer = FileManager::Answer::Silent;
    FileManager manager(args.at(1), answer);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &manager,
                            QDBusConnection::ExportAllSlots) ||
        !bus.registerService(QStringLiteral("org.freedesktop.FileManager1")))
        return 1;
    QTimer busWatch;
    QObject::connect(&busWatch, &QTimer::timeout, &app, [&bus] {
        if (!bus.isConnected()) QCoreApplication::quit();
    });
    busWatch.start(500);
    return QCoreApplication::exec();
}

#include "filemanager-recorder.moc"
