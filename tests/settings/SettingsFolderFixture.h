#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <cctype>
#include <optional>
#include <string>

namespace quarrow::test {

// Points XDG_CONFIG_HOME at a folder inside a fresh temporary folder; the
// settings folder itself does not exist until the first write makes it.
class SettingsFolderFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(scratch_.isValid());
        if (qEnvironmentVariableIsSet("XDG_CONFIG_HOME")) saved_ = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(Folder()));
    }

    void TearDown() override {
        // A test may have made the folder read-only; the cleanup must still
        // remove what is inside.
        if (QFileInfo(Folder()).isDir())
            QFile::setPermissions(
                Folder(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        if (saved_)
            qputenv("XDG_CONFIG_HOME", *saved_);
        else
            qunsetenv("XDG_CONFIG_HOME");
    }

public:
    QString Scratch() const { return scratch_.path(); }
    QString Folder() const { return scratch_.path() + QStringLiteral("/config"); }
    QString PathOf(const QString& fileName) const { return Folder() + u'/' + fileName; }

    static QByteArray Contents(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
    }

    static void Put(const QString& path, const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    void PutSettings(const QString& fileName, const QByteArray& bytes) {
        ASSERT_TRUE(QDir().mkpath(Folder()));
        Put(PathOf(fileName), bytes);
    }

private:
    QTemporaryDir scratch_;
    std::optional<QByteArray> saved_;
};

// Names a parameterised case after its label, for readable test names.
inline std::string LabelName(const char* label) {
    std::string name;
    for (const char* c = label; *c; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
}

struct ByLabel {
    template <typename Info>
    std::string operator()(const Info& info) const {
        return LabelName(info.param.label);
    }
};

}  // namespace quarrow::test
