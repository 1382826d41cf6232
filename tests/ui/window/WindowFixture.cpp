/*
 * Gives each window test its own settings folder, file tree and application. The constructor
 * redirects XDG_CONFIG_HOME before Start creates the main form, so the form finds the temporary
 * folder. Tests that need settings in place write them between the two.
 */
#include "WindowFixture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QAbstractItemView>
#include <QDir>
#include <QFile>
#include <QTest>
#include <filesystem>

#include "SettingsPath.h"

WindowFixture::WindowFixture() {
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config_.path()));
}

WindowFixture::~WindowFixture() {
    // The application goes first, while the folders it may still use exist.
    Stop();
    // Names that are no valid UTF-8 are beyond QDir; remove them by their bytes.
    std::error_code ignored;
    std::filesystem::remove_all(
        std::filesystem::path(QFile::encodeName(tree_.path()).toStdString()), ignored);
}

void WindowFixture::Start() {
    app_ = std::make_unique<TApplication>();
    // Set before the form is created, so that errors from its create handler are collected too.
    app_->SetErrorReporter(
        [this](const QString& caption, const QString& text) { errors << caption + "|" + text; });
    app_->CreateForm(Form1);
}

void WindowFixture::ShowActive() {
    Form1->show();
    Form1->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(Form1));
}

void WindowFixture::Stop() {
    app_.reset();
}

QString WindowFixture::SettingsFile() const {
    return quarrow::SettingsFolder() + "/" +
           quarrow::SettingsFileName(quarrow::RunningExecutablePath());
}

void WindowFixture::WriteSettings(const QByteArray& text) const {
    QFile file(SettingsFile());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
}

QByteArray WindowFixture::ReadSettings() const {
    QFile file(SettingsFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WindowFixture::BlockSettings() {
    const QString blocker = config_.filePath("not-a-folder");
    QFile file(blocker);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Nothing can be created below a path that is a regular file.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(blocker));
}

void WindowFixture::UnblockSettings() {
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config_.path()));
}

QString WindowFixture::MakeTree(const std::vector<std::string>& paths) {
    // Raw bytes, so that names which are no valid UTF-8 can be made too.
    const std::string root = QFile::encodeName(tree_.path()).toStdString() + "/";
    // Each mkdir makes one level and failures are not reported, so a folder must be listed before
    // its contents. No path may be empty, as back() needs a character.
    for (const std::string& path : paths) {
        const std::string full = root + path;
        if (path.back() == '/') {
            ::mkdir(full.c_str(), 0755);
        } else {
            const int fd = ::open(full.c_str(), O_CREAT | O_WRONLY, 0644);
            if (fd >= 0) ::close(fd);
        }
    }
    return tree_.path();
}

QStringList Entries(const QAbstractItemView* list) {
    QStringList names;
    for (int row = 0; row < list->model()->rowCount(); ++row)
        names << list->model()->index(row, 0).data().toString();
    return names;
}

std::vector<std::string> Numbered(const std::string& stem, int count) {
    std::vector<std::string> names;
    names.reserve(std::size_t(std::max(count, 0)));
    // Starting at 1000 keeps four digits for up to 9000 names, so sorting them as text keeps their
    // number order.
    for (int i = 0; i < count; ++i) names.push_back(stem + std::to_string(1000 + i));
    return names;
}
