// A found entry's full path, its file URL and what goes to the clipboard or a
// drag: the bytes on disk must come out exactly, whatever they are. And the
// folder that opens where no session bus is there to ask a file manager.
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QMimeData>
#include <QTest>
#include <filesystem>
#include <memory>

#include "EntryPath.h"
#include "HitActions.h"
#include "StandInOpener.h"

using quarrow::FileUrl;
using quarrow::FullPath;
using quarrow::HitActions;

namespace {

QByteArray CurrentFolder() {
    return QByteArray::fromStdString(std::filesystem::current_path().native());
}

}  // namespace

// Qt Test runs the private slots in the order declared, initTestCase first. A slot ending in _data
// fills the rows for the slot of the same name without that ending, so the two must be renamed
// together.
class HitActionsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void pathAndUrl_data();
    void pathAndUrl();
    void relativeFolderIsTakenFromTheCurrentOne();
    void mimeDataCarriesTheBytesAsTextAndAsFileUrl_data();
    void mimeDataCarriesTheBytesAsTextAndAsFileUrl();
    void copyOffersTheFileToFileManagers_data();
    void copyOffersTheFileToFileManagers();
    void folderOfAHit_data();
    void folderOfAHit();
    void failuresNameTheEntryAndSayWhy_data();
    void failuresNameTheEntryAndSayWhy();
};

// Qt keeps one shared session bus connection per process, so an address set after its first use
// would change nothing.
void HitActionsTest::initTestCase() {
    // Before this process first asks for the session bus: there is none.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quarrow-test-bus");
}

// Folders are given with their closing slash, as FullPath takes them; the url column is the exact
// encoded form, so a change in which characters are escaped fails here.
void HitActionsTest::pathAndUrl_data() {
    QTest::addColumn<QByteArray>("folder");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("url");
    QTest::newRow("plain") << QByteArray("/usr/lib/") << QByteArray("libc.so.6")
                           << QByteArray("/usr/lib/libc.so.6")
                           << QByteArray("file:///usr/lib/libc.so.6");
    QTest::newRow("blanks") << QByteArray("/home/a b/") << QByteArray(" two  blanks ")
                            << QByteArray("/home/a b/ two  blanks ")
                            << QByteArray("file:///home/a%20b/%20two%20%20blanks%20");
    QTest::newRow("quotes") << QByteArray("/q/") << QByteArray("it's \"quoted\"")
                            << QByteArray("/q/it's \"quoted\"")
                            << QByteArray("file:///q/it%27s%20%22quoted%22");
    QTest::newRow("newline") << QByteArray("/n/") << QByteArray("line\nbreak")
                             << QByteArray("/n/line\nbreak")
                             << QByteArray("file:///n/line%0Abreak");
    // Neither part is valid UTF-8: 0xff never occurs in it, and 0xe9 would need two bytes after it
    // but has one. Each byte must get its own escape, %FF and %E9%80, with no replacement
    // character in between. In these literals a hex escape runs on over any hex digit that follows
    // it.
    QTest::newRow("not UTF-8") << QByteArray("/b\xff/") << QByteArray("caf\xe9\x80")
                               << QByteArray("/b\xff/caf\xe9\x80")
                               << QByteArray("file:///b%FF/caf%E9%80");
    QTest::newRow("leading dash") << QByteArray("/d/") << QByteArray("-rf") << QByteArray("/d/-rf")
                                  << QByteArray("file:///d/-rf");
    // An unescaped # would start the fragment and ? the query, cutting the path short; the percent
    // sign itself must become %25, or a reader would try to decode it.
    QTest::newRow("URL delimiters")
        << QByteArray("/u/") << QByteArray("50%#?x;y=z&") << QByteArray("/u/50%#?x;y=z&")
        << QByteArray("file:///u/50%25%23%3Fx%3By%3Dz%26");
    QTest::newRow("UTF-8 letters")
        << QByteArray("/д/") << QByteArray("отчёт.doc") << QByteArray("/д/отчёт.doc")
        << QByteArray("file:///%D0%B4/%D0%BE%D1%82%D1%87%D1%91%D1%82.doc");
    // A doubled closing slash counts as one: "//" and "bin" give "/bin", just as "/usr//" and
    // "lib" give "/usr/lib".
    QTest::newRow("root folder as walked")
        << QByteArray("//") << QByteArray("bin") << QByteArray("/bin") << QByteArray("file:///bin");
    QTest::newRow("folder typed with its slash")
        << QByteArray("/usr//") << QByteArray("lib") << QByteArray("/usr/lib")
        << QByteArray("file:///usr/lib");
}

void HitActionsTest::pathAndUrl() {
    QFETCH(QByteArray, folder);
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, url);
    QCOMPARE(FullPath(folder.toStdString(), name.toStdString()), path);
    // Built from the expected path, which by now equals FullPath's result, since a failed QCOMPARE
    // leaves the function.
    const QUrl fileUrl = FileUrl(path);
    QVERIFY(fileUrl.isValid());
    QVERIFY(fileUrl.isLocalFile());
    QCOMPARE(fileUrl.toEncoded(), url);
    // What a receiving program does with it: the bytes come back.
    QCOMPARE(QByteArray::fromPercentEncoding(fileUrl.toEncoded().mid(7)), path);
}

// The current folder is put in front and nothing is tidied: "./" and "x" end in "/./x", with the
// dot kept.
void HitActionsTest::relativeFolderIsTakenFromTheCurrentOne() {
    QCOMPARE(FullPath("sub/", "x"), CurrentFolder() + "/sub/x");
    QCOMPARE(FullPath("./", "x"), CurrentFolder() + "/./x");
}

void HitActionsTest::mimeDataCarriesTheBytesAsTextAndAsFileUrl_data() {
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("text");  // for a terminal
    // Blanks and quotes alone leave the text as it is; quoting begins with control bytes or bytes
    // that are not UTF-8.
    QTest::newRow("blanks and quotes")
        << QByteArray("/a b/it's \"x\"") << QByteArray("/a b/it's \"x\"");
    QTest::newRow("leading dash") << QByteArray("/d/-rf") << QByteArray("/d/-rf");
    // Three pieces with no blank between them, which a shell such as bash joins into one word:
    // '/n/line', then $'\n' for the newline, then 'break'.
    QTest::newRow("newline") << QByteArray("/n/line\nbreak")
                             << QByteArray("'/n/line'$'\\n''break'");
    QTest::newRow("a command after a newline")
        << QByteArray("/t/x\ntouch PWNED\n") << QByteArray("'/t/x'$'\\n''touch PWNED'$'\\n'");
    // The escapes are octal: 0xff is \377, 0xe9 is \351 and 0x80 is \200. The raw string keeps the
    // backslashes as characters of the expected text.
    QTest::newRow("not UTF-8") << QByteArray("/b\xff/\xe9\x80")
                               << QByteArray(R"('/b'$'\377''/'$'\351\200')");
    QTest::newRow("carriage return and URL delimiters")
        << QByteArray("/r/a\r%#?;b") << QByteArray("'/r/a'$'\\r''%#?;b'");
}

// The file managers' forms carry the path exactly; the text, which a terminal
// takes, is quoted where a paste could run a command.
void HitActionsTest::mimeDataCarriesTheBytesAsTextAndAsFileUrl() {
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, text);
    // MimeData() returns a raw pointer that the test deletes.
    const std::unique_ptr<QMimeData> data(HitActions(path).MimeData());
    QCOMPARE(data->data("text/plain;charset=utf-8"), text);
    QCOMPARE(data->data("text/plain"), text);
    const QByteArray uriList = data->data("text/uri-list");
    QVERIFY(uriList.startsWith("file:///"));
    QVERIFY(uriList.endsWith("\r\n"));
    // Drops the closing CR LF, leaving the single URL. A raw byte from 0x80 up fails the check
    // below whether char is signed or not.
    const QByteArray uri = uriList.chopped(2);
    // One line, no raw blank or control byte: every reader splits it alike.
    for (const char c : uri) QVERIFY2(c > ' ' && c < 0x7f, uri.constData());
    QCOMPARE(QByteArray::fromPercentEncoding(uri.mid(7)), path);
    QCOMPARE(data->urls(), QList<QUrl>({FileUrl(path)}));
}

// Shares its rows with the MIME data test, so a row added there is also tried through the
// clipboard.
void HitActionsTest::copyOffersTheFileToFileManagers_data() {
    mimeDataCarriesTheBytesAsTextAndAsFileUrl_data();
}

// File managers paste from GNOME's list ("copy", then one URL a line) or take
// KDE's "0" beside the URL list for a copy; a terminal still gets the text.
void HitActionsTest::copyOffersTheFileToFileManagers() {
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, text);
    HitActions(path).Copy();
    // The clipboard owns this object, so it is not deleted here.
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    QVERIFY(data);
    // Exactly two parts means no newline after the URL and none inside it: the one in
    // "/n/line\nbreak" has to arrive as %0A.
    const QList<QByteArray> lines = data->data("x-special/gnome-copied-files").split('\n');
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0], "copy");
    QVERIFY(lines[1].startsWith("file:///"));
    // StrictMode rejects a malformed URL, where the default tolerant mode would repair it and hide
    // a bad escape.
    QCOMPARE(QUrl::fromEncoded(lines[1], QUrl::StrictMode), FileUrl(path));
    QCOMPARE(QByteArray::fromPercentEncoding(lines[1].mid(7)), path);
    QCOMPARE(data->data("application/x-kde-cutselection"), "0");
    QCOMPARE(data->urls(), QList<QUrl>({FileUrl(path)}));
    QCOMPARE(data->data("text/plain"), text);
}

// The folder keeps its closing slash, so a hit in the root gives "/" and not an empty path.
void HitActionsTest::folderOfAHit_data() {
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("folder");
    QTest::newRow("in the root") << QByteArray("/bin") << QByteArray("/");
    QTest::newRow("deeper") << QByteArray("/usr/lib/libc.so.6") << QByteArray("/usr/lib/");
    // The name is a lone newline; the cut falls after the last slash whatever bytes stand around
    // it.
    QTest::newRow("odd bytes") << QByteArray("/\xff x/\n") << QByteArray("/\xff x/");
}

void HitActionsTest::folderOfAHit() {
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, folder);
    QCOMPARE(HitActions(path).Folder(), folder);
}

// The first line of a failure is the reason and what follows a newline is the detail; both come
// after the entry's name in the report.
void HitActionsTest::failuresNameTheEntryAndSayWhy_data() {
    QTest::addColumn<bool>("showInFolder");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("reported");
    QTest::newRow("in words") << false << QByteArray("/tmp/a b/x") << "нет другого приложения"
                              << "Не удалось открыть «/tmp/a b/x»: нет другого приложения";
    QTest::newRow("and the opener's detail")
        << false << QByteArray("/tmp/x") << "его больше нет\nxdg-open завершился с кодом 2"
        << "Не удалось открыть «/tmp/x»: его больше нет\nxdg-open завершился с кодом 2";
    // Filling the path in first and the reason in a second pass would replace the %1 or %2 inside
    // the path.
    QTest::newRow("a path that reads like a placeholder")
        << false << QByteArray("/tmp/%2 %1") << "его больше нет"
        << "Не удалось открыть «/tmp/%2 %1»: его больше нет";
    // As a label shows a name: a newline in it does not start the detail.
    QTest::newRow("a newline in the name")
        << false << QByteArray("/tmp/a\nb") << "его больше нет\nxdg-open завершился с кодом 2"
        << "Не удалось открыть «/tmp/a\u240Ab»: его больше нет\nxdg-open завершился с кодом 2";
    // Where no session bus is there to ask a file manager, the folder opens.
    QTest::newRow("the folder")
        << true << QByteArray("/tmp/a b/x") << "нет приложения, которое его открывает"
        << "Не удалось открыть папку с «/tmp/a b/x»: нет приложения, которое его открывает";
}

void HitActionsTest::failuresNameTheEntryAndSayWhy() {
    QFETCH(bool, showInFolder);
    QFETCH(QByteArray, path);
    QFETCH(QString, failure);
    QFETCH(QString, reported);
    // Answers within the call, so the messages are complete when Open or ShowInFolder returns and
    // no event loop is needed.
    StandInOpener opener;
    opener.failure = failure;
    QStringList messages;
    const auto report = [&](const QString& message) { messages << message; };
    if (showInFolder)
        HitActions(path).ShowInFolder(opener, report);
    else
        HitActions(path).Open(opener, report);
    // Comparing whole lists also checks the counts: one path opened, one message reported. For
    // "/tmp/a b/x" shown in its folder, the path is "/tmp/a b/".
    QCOMPARE(opener.opened, QByteArrayList({showInFolder ? HitActions(path).Folder() : path}));
    QCOMPARE(messages, QStringList({reported}));
}

// The clipboard needs a GUI application object, which this macro creates when the build uses Qt's
// GUI module.
QTEST_MAIN(HitActionsTest)
#include "tst_hitactions.moc"
