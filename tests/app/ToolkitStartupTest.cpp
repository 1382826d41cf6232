// The toolkit's start-up kept off a config folder whose disk does not answer:
// the toolkit is pointed elsewhere, the settings keep the real folder, and the
// environment comes back as it was when the start-up ends.
#include "ToolkitStartup.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <map>
#include <optional>
#include <string>

#include "FuseMount.h"

namespace quarrow {
namespace {

using namespace std::chrono_literals;

// The variables as they were, put back whatever the test did.
class ToolkitStartupTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(scratch_.isValid());
        for (const char* name : {"XDG_CONFIG_HOME", "HOME"})
            if (qEnvironmentVariableIsSet(name)) saved_[name] = qgetenv(name);
    }
    void TearDown() override {
        for (const char* name : {"XDG_CONFIG_HOME", "HOME"}) {
            if (saved_.count(name)) {
                qputenv(name, saved_[name]);
            } else {
                qunsetenv(name);
            }
        }
    }
    std::string Scratch() const { return QFile::encodeName(scratch_.path()).toStdString(); }

private:
    QTemporaryDir scratch_;
    std::map<std::string, QByteArray> saved_;
};

TEST_F(ToolkitStartupTest, AFolderThatAnswersIsLeftAsItIs) {
    const QByteArray folder = QByteArray::fromStdString(Scratch() + "/config");
    qputenv("XDG_CONFIG_HOME", folder);
    ToolkitStartup startup(60s);
    EXPECT_FALSE(startup.FolderHidden());
    EXPECT_EQ(qgetenv("XDG_CONFIG_HOME"), folder);
    EXPECT_EQ(CurrentSettingsPatience().read, SettingsPatience().read);
}

struct HungCase {
    const char* label;
    bool variableSet;  // else the folder is ~/.config
};

class HungConfigTest : public ToolkitStartupTest, public ::testing::WithParamInterface<HungCase> {};

TEST_P(HungConfigTest, IsHiddenFromTheToolkitAlone) {
    ASSERT_TRUE(QDir().mkpath(QFile::decodeName((Scratch() + "/source/QtProject").c_str())));
    FuseMount mount(Scratch() + "/source", {"--every-request", "--delay-ms", "1000000000"});
    if (mount.Unavailable()) GTEST_SKIP() << mount.Why();
    ASSERT_TRUE(mount.Mounted()) << mount.Why();
    // The folder the variable names, or ~/.config, a link to the mount.
    const QString folder = QString::fromStdString(mount.Point());
    if (GetParam().variableSet) {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(folder));
    } else {
        qunsetenv("XDG_CONFIG_HOME");
        ASSERT_TRUE(QDir().mkpath(QFile::decodeName((Scratch() + "/home").c_str())));
        ASSERT_TRUE(QFile::link(folder, QFile::decodeName((Scratch() + "/home/.config").c_str())));
        qputenv("HOME", QByteArray::fromStdString(Scratch() + "/home"));
    }
    const QString expected =
        GetParam().variableSet ? folder : QFile::decodeName((Scratch() + "/home/.config").c_str());
    const SettingsPatience before = CurrentSettingsPatience();
    {
        ToolkitStartup startup(50ms);
        EXPECT_TRUE(startup.FolderHidden());
        EXPECT_EQ(qgetenv("XDG_CONFIG_HOME"), QByteArray(ToolkitStartup::kNoFolder));
        EXPECT_EQ(SettingsFolder(), expected);
        EXPECT_EQ(CurrentSettingsPatience().read, 0ms);
        EXPECT_EQ(CurrentSettingsPatience().write, before.write);
        startup.EndStartup();
        EXPECT_EQ(qEnvironmentVariableIsSet("XDG_CONFIG_HOME"), GetParam().variableSet);
        if (GetParam().variableSet) {
            EXPECT_EQ(qgetenv("XDG_CONFIG_HOME"), QFile::encodeName(folder));
        }
        EXPECT_EQ(SettingsFolder(), expected);
        EXPECT_EQ(CurrentSettingsPatience().read, before.read);
    }
    // The look that hung ends with the file system.
    mount.Unmount();
}

INSTANTIATE_TEST_SUITE_P(Places, HungConfigTest,
                         ::testing::Values(HungCase{"named_by_the_variable", true},
                                           HungCase{"home_config", false}),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace quarrow
