// Which applications the desktop has for a file type, in its order, and the
// command line a desktop entry gives for one path.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "EntryPath.h"
#include "ExecLine.h"
#include "MimeApps.h"

using quarrow::DesktopEntry;
using quarrow::XdgDirs;

using Files = QMap<QString, QString>;  // path under the scratch folder -> text

namespace {

// Each case writes small desktop entries, caches and mimeapps.list files into a scratch folder,
// and the ids that ApplicationsFor finds there are compared as an ordered list. Dirs points the
// lookup at four subfolders of that folder, so the machine's own applications play no part. init
// empties the folder before each data row, because all rows share it. The Exec line cases need no
// files: they build an entry in memory and hand it to ExecArguments, while entryAsWritten goes the
// whole way from file text to arguments.
const QString kFolders = "inode/directory";

// The Exec text goes in unescaped, so a caller who needs a backslash in the value must write it in
// the form the file format expects.
QString App(const QString& exec) {
    return "[Desktop Entry]\nType=Application\nName=App\nExec=" + exec + "\n";
}

// The ids are separated by semicolons, and callers pass them with or without a closing one. The
// type is fixed, so only a query for kFolders can match.
QString Cache(const QString& ids) {
    return "[MIME Cache]\ninode/directory=" + ids + "\n";
}

// The group decides what the ids mean: defaults, added associations or removed ones.
QString List(const QString& group, const QString& ids) {
    return "[" + group + "]\ninode/directory=" + ids + "\n";
}

// Three file managers installed system-wide; the user's data folder knows one
// of them, the system's the other two.
Files Installed() {
    // Neither cache names extra.desktop, so it can turn up in a result only when a mimeapps.list
    // adds it.
    return {{"usr/applications/files.desktop", App("files %U")},
            {"usr/applications/viewer.desktop", App("viewer %f")},
            {"usr/applications/other.desktop", App("other %f")},
            {"usr/applications/extra.desktop", App("extra %f")},
            {"home/applications/mimeinfo.cache", Cache("viewer.desktop;")},
            {"usr/applications/mimeinfo.cache", Cache("files.desktop;other.desktop;")}};
}

}  // namespace

class MimeAppsTest : public QObject {
    Q_OBJECT
private slots:
    void init();

    void applicationsInTheDesktopsOrder_data();
    void applicationsInTheDesktopsOrder();
    void entryAsWritten();
    void execLine_data();
    void execLine();

private:
    void Write(const Files& files) const;
    XdgDirs Dirs(const QStringList& desktops = {}) const;

    QTemporaryDir root_;
};

void MimeAppsTest::init() {
    QVERIFY(root_.isValid());
    // Only subfolders are removed, which is enough because every path given to Write starts with
    // one. Without NoDotAndDotDot the listing would include the scratch folder itself and its
    // parent.
    for (const QString& sub : QDir(root_.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        QVERIFY(QDir(root_.filePath(sub)).removeRecursively());
}

void MimeAppsTest::Write(const Files& files) const {
    for (auto file = files.begin(); file != files.end(); ++file) {
        const QString path = root_.filePath(file.key());
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QFile out(path);
        // Truncating lets a row replace a file that Installed() has already put at the same path,
        // as the vendor row does with the user's cache.
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(file.value().toUtf8());
    }
}

// In both lists the user's folder comes before the system-wide one, and the expected orders depend
// on that.
XdgDirs MimeAppsTest::Dirs(const QStringList& desktops) const {
    return {{root_.filePath("config"), root_.filePath("etc")},
            {root_.filePath("home"), root_.filePath("usr")},
            desktops};
}

// The files of a row are laid over those of Installed(), so a row states only what differs from
// the basic order viewer, files, other.
void MimeAppsTest::applicationsInTheDesktopsOrder_data() {
    QTest::addColumn<Files>("files");
    QTest::addColumn<QStringList>("desktops");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QStringList>("ids");
    const QString defaults = "Default Applications";
    QTest::newRow("caches, the user's first")
        << Files{} << QStringList{} << kFolders
        << QStringList{"viewer.desktop", "files.desktop", "other.desktop"};
    // The default moves to the front and is not repeated at its place in the system's cache.
    QTest::newRow("the user's default first")
        << Files{{"config/mimeapps.list", List(defaults, "other.desktop")}} << QStringList{}
        << kFolders << QStringList{"other.desktop", "viewer.desktop", "files.desktop"};
    // Defaults from every configuration folder are looked at before any cache, so even the
    // system's list outranks the user's cache.
    QTest::newRow("a system-wide default above the user's caches")
        << Files{{"etc/mimeapps.list", List(defaults, "other.desktop")}} << QStringList{}
        << kFolders << QStringList{"other.desktop", "viewer.desktop", "files.desktop"};
    // No applications folder holds gone.desktop, so the next id in the same list becomes the
    // default.
    QTest::newRow("a default that is not installed is passed over")
        << Files{{"config/mimeapps.list", List(defaults, "gone.desktop;files.desktop;")}}
        << QStringList{} << kFolders
        << QStringList{"files.desktop", "viewer.desktop", "other.desktop"};
    // Only one default is taken. The common list's other.desktop gains nothing from being named
    // there and stays behind viewer.desktop, in cache order.
    QTest::newRow("the desktop's own list before the common one")
        << Files{{"config/kde-mimeapps.list", List(defaults, "files.desktop")},
                 {"config/mimeapps.list", List(defaults, "other.desktop")}}
        << QStringList{"kde"} << kFolders
        << QStringList{"files.desktop", "viewer.desktop", "other.desktop"};
    QTest::newRow("another desktop's list counts for nothing")
        << Files{{"config/kde-mimeapps.list", List(defaults, "files.desktop")}}
        << QStringList{"xfce"} << kFolders
        << QStringList{"viewer.desktop", "files.desktop", "other.desktop"};
    // The removal is in the user's configuration, yet it also strikes out an id that comes from
    // the system's cache.
    QTest::newRow("a removed association")
        << Files{{"config/mimeapps.list", List("Removed Associations", "files.desktop")}}
        << QStringList{} << kFolders << QStringList{"viewer.desktop", "other.desktop"};
    QTest::newRow("an added association before the caches")
        << Files{{"config/mimeapps.list", List("Added Associations", "extra.desktop")}}
        << QStringList{} << kFolders
        << QStringList{"extra.desktop", "viewer.desktop", "files.desktop", "other.desktop"};
    // Both data folders now hold an entry with the id files.desktop. The user's one is found first
    // and hides the system's, although the system's cache still names it.
    QTest::newRow("the user's hidden entry removes the system's")
        << Files{{"home/applications/files.desktop", "[Desktop Entry]\nHidden=true\n"}}
        << QStringList{} << kFolders << QStringList{"viewer.desktop", "other.desktop"};
    // The id joins subfolder and file name with a dash: kde/dolphin.desktop becomes
    // kde-dolphin.desktop. This row's cache replaces the user's, which is why viewer.desktop is
    // missing from the result.
    QTest::newRow("a vendor's folder")
        << Files{{"usr/applications/kde/dolphin.desktop", App("dolphin %u")},
                 {"home/applications/mimeinfo.cache", Cache("kde-dolphin.desktop;")}}
        << QStringList{} << kFolders
        << QStringList{"kde-dolphin.desktop", "files.desktop", "other.desktop"};
    QTest::newRow("no application for the type")
        << Files{} << QStringList{} << "application/x-nothing" << QStringList{};
}

void MimeAppsTest::applicationsInTheDesktopsOrder() {
    QFETCH(Files, files);
    QFETCH(QStringList, desktops);
    QFETCH(QString, type);
    QFETCH(QStringList, ids);
    // The common files must be written first, or they would overwrite those of the row.
    Write(Installed());
    Write(files);
    QStringList found;
    for (const DesktopEntry& entry : quarrow::ApplicationsFor(type, Dirs(desktops)))
        found << entry.id;
    QCOMPARE(found, ids);
}

void MimeAppsTest::entryAsWritten() {
    // Two layers of escaping meet here. The file holds four backslashes between a and b; reading
    // the value halves them to two, and splitting the quoted argument halves them again to one.
    // Likewise \s in the file becomes a blank. The translated name and the Exec of the action
    // group must not replace the main values.
    Write({{"usr/applications/files.desktop",
            "# a comment\n[Desktop Entry]\nType=Application\nName=Files\nName[ru]=Файлы\n"
            "Icon=system-file-manager\nExec=files\\s--new %U \"a\\\\\\\\b\"\nTerminal=true\n"
            "[Desktop Action window]\nExec=wrong\n"},
           {"usr/applications/mimeinfo.cache", Cache("files.desktop")}});
    const QList<DesktopEntry> entries = quarrow::ApplicationsFor(kFolders, Dirs());
    // This also guards first(), which must not be called on an empty list.
    QCOMPARE(entries.size(), 1);
    const DesktopEntry& entry = entries.first();
    QCOMPARE(entry.name, QString("Files"));
    QCOMPARE(entry.icon, QString("system-file-manager"));
    QCOMPARE(entry.exec, QString("files --new %U \"a\\\\b\""));
    QCOMPARE(entry.file, root_.filePath("usr/applications/files.desktop"));
    QVERIFY(entry.terminal);
    QCOMPARE(quarrow::ExecArguments(entry, "/x"),
             QStringList({"files", "--new", "file:///x", "a\\b"}));
}

void MimeAppsTest::execLine_data() {
    QTest::addColumn<QString>("exec");
    QTest::addColumn<QString>("icon");
    QTest::addColumn<QStringList>("arguments");  // empty: no command
    // The blanks and both kinds of quotes must reach the program inside one argument, unchanged.
    // execLine() repeats this path as a literal, so the two have to be changed together.
    const QString path = "/tmp/a b/it's \"q\"";
    // The expected URL comes from FileUrl itself, so the row checks that %U yields this URL, not
    // how it is encoded.
    const QString url = QString::fromLatin1(quarrow::FileUrl(path.toUtf8()).toEncoded());
    QTest::newRow("path") << "files %f"
                          << "" << QStringList{"files", path};
    QTest::newRow("URL list") << "files %U"
                              << "" << QStringList{"files", url};
    QTest::newRow("quoted program")
        << "\"/opt/My Apps/files\" --new-window %F"
        << "" << QStringList{"/opt/My Apps/files", "--new-window", path};
    QTest::newRow("escapes inside quotes")
        << R"(sh -c "echo \"\$1\" \`x\` \\" sh %f)"
        << "" << QStringList{"sh", "-c", R"(echo "$1" `x` \)", "sh", path};
    QTest::newRow("no file code takes the path at the end")
        << "files --new"
        << "" << QStringList{"files", "--new", path};
    // One code gives two arguments, the option and the icon's name. Without an icon both
    // disappear, as the next row shows.
    QTest::newRow("icon") << "files %i %f"
                          << "folder" << QStringList{"files", "--icon", "folder", path};
    QTest::newRow("no icon") << "files %i %f"
                             << "" << QStringList{"files", path};
    // %c is replaced in the middle of an argument, with the entry's name App, and %% becomes one
    // percent sign.
    QTest::newRow("name and percent sign")
        << "files --title=%c 100%% %f"
        << "" << QStringList{"files", "--title=App", "100%", path};
    // These codes vanish together with their arguments and leave no empty strings behind, unlike
    // the quoted empty argument in the next row.
    QTest::newRow("deprecated codes go") << "files %d %D %n %N %v %m %f"
                                         << "" << QStringList{"files", path};
    QTest::newRow("an empty quoted argument stays") << "files \"\" %f"
                                                    << "" << QStringList{"files", "", path};
    QTest::newRow("open quote") << "files \"%f"
                                << "" << QStringList{};
    QTest::newRow("empty line") << ""
                                << "" << QStringList{};
}

void MimeAppsTest::execLine() {
    QFETCH(QString, exec);
    QFETCH(QString, icon);
    QFETCH(QStringList, arguments);
    // The values follow the order of the fields in DesktopEntry. As no file is read, the exec text
    // is already past the unescaping that entryAsWritten checks.
    const DesktopEntry entry{
        "app.desktop", "App", icon, exec, "/usr/share/applications/app.desktop", false};
    const std::optional<QStringList> command = quarrow::ExecArguments(entry, "/tmp/a b/it's \"q\"");
    // A line that cannot be run must give no value at all; an empty list of arguments would fail
    // here.
    if (arguments.isEmpty())
        QVERIFY(!command);
    else
        QCOMPARE(command.value_or(QStringList{"none"}), arguments);
}

QTEST_GUILESS_MAIN(MimeAppsTest)
#include "tst_mimeapps.moc"
