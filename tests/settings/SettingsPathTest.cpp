/*
 * Checks how the settings file's name and folder are derived. One table turns executable paths
 * into file names, a single test looks at the running program's own path, and a second table sets
 * XDG_CONFIG_HOME and compares the resulting folder. The folder cases change the environment of
 * the whole process, so their fixture notes the variables before each case and puts them back
 * afterwards. Only strings are compared there, and no settings are written.
 */
#include "SettingsFolderFixture.h"
#include "SettingsPath.h"

#include <QFileInfo>

namespace quarrow {
namespace {

struct NameCase {
    const char* executable;
    const char* settings;
};

class SettingsFileNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(SettingsFileNameTest, ReplacesTheLastExtensionOfTheBareName) {
    EXPECT_EQ(SettingsFileName(QString::fromUtf8(GetParam().executable)).toStdString(),
              GetParam().settings);
}

// Only the last dot of the bare name counts: "my.tool.exe" gives "my.tool.INI", while the dot in
// "/home/my.dir/finder" belongs to a folder and is ignored. A trailing dot is replaced like an
// extension, and colons and backslashes are ordinary characters.
INSTANTIATE_TEST_SUITE_P(Table, SettingsFileNameTest,
                         ::testing::Values(NameCase{"/opt/tools/finder.exe", "finder.INI"},
                                           NameCase{"/usr/bin/my.tool.exe", "my.tool.INI"},
                                           NameCase{"/usr/local/bin/finder", "finder.INI"},
                                           NameCase{"/usr/bin/Quarrow", "Quarrow.INI"},
                                           NameCase{"finder.exe", "finder.INI"},
                                           NameCase{"/home/u/finder.", "finder.INI"},
                                           NameCase{"/home/my.dir/finder", "finder.INI"},
                                           NameCase{"/home/u/a:b.exe", "a:b.INI"},
                                           NameCase{"/home/u/back\\slash", "back\\slash.INI"},
                                           NameCase{"/home/u/Поиск.bin", "Поиск.INI"}));

TEST(RunningExecutablePathTest, IsThisTestProgramsOwnFile) {
    const QFileInfo path(RunningExecutablePath());
    EXPECT_TRUE(path.isAbsolute());
    EXPECT_TRUE(path.isFile());
    // Only the start of the name is compared, so a suffix on the test program's name does no harm.
    EXPECT_TRUE(path.fileName().startsWith(QStringLiteral("quarrow_settings_tests")));
}

struct FolderCase {
    const char* label;
    // nullopt removes the variable and "" sets it to nothing; the table expects the same fallback
    // below HOME for both, and for a relative path.
    std::optional<const char*> configHome;
    const char* expected;
};

class SettingsFolderTest : public ::testing::TestWithParam<FolderCase> {
protected:
    void SetUp() override {
        savedHome_ = qgetenv("HOME");
        savedConfig_ = qgetenv("XDG_CONFIG_HOME");
        // qgetenv gives an empty array for an unset variable and for an empty one, so this flag is
        // what lets TearDown tell them apart.
        hadConfig_ = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
        // A fixed home makes the expected "/home/someone/.config" hold on any machine.
        qputenv("HOME", "/home/someone");
    }
    void TearDown() override {
        qputenv("HOME", savedHome_);
        if (hadConfig_)
            qputenv("XDG_CONFIG_HOME", savedConfig_);
        else
            qunsetenv("XDG_CONFIG_HOME");
    }

private:
    QByteArray savedHome_;
    QByteArray savedConfig_;
    bool hadConfig_ = false;
};

TEST_P(SettingsFolderTest, FollowsTheEnvironmentAtEveryCall) {
    if (GetParam().configHome)
        qputenv("XDG_CONFIG_HOME", *GetParam().configHome);
    else
        qunsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(SettingsFolder().toStdString(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, SettingsFolderTest,
                         ::testing::Values(FolderCase{"unset", std::nullopt,
                                                      "/home/someone/.config"},
                                           FolderCase{"empty", "", "/home/someone/.config"},
                                           FolderCase{"relative", "conf", "/home/someone/.config"},
                                           FolderCase{"absolute", "/tmp/cfg", "/tmp/cfg"},
                                           FolderCase{"trailing_slash", "/tmp/cfg/", "/tmp/cfg"}),
                         test::ByLabel());

}  // namespace
}  // namespace quarrow
