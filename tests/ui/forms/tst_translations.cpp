// Every text of the program that lupdate finds in the sources as they are now
// has an English translation in the program, with the same placeholders; and
// no Russian text in the sources escapes lupdate. A text added later without
// its translation, or without tr(), fails here.
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>
#include <QXmlStreamReader>

namespace {

// Runs lupdate over the program's sources, reads the messages it finds, and checks them from two
// sides. One test looks each message up in the English translation built into the program and
// compares placeholders; the other scans the same sources for string literals with Cyrillic
// letters that are part of no message. Both rely on the list that initTestCase() fills before any
// other method runs. A small XML reader and a small C++ literal scanner supply the data.
struct Message {
    QString context;
    QString source;
    // The text that tells apart messages of one context and source; it has to be passed on in the
    // lookup, or the wrong one may be found.
    QString comment;
    bool numerus = false;
};

// Shared by the lupdate run and the scan for Russian literals, so both look at the same sources.
const QStringList kSourceFolders{QStringLiteral(QUARROW_SOURCE_DIR "/ui"),
                                 QStringLiteral(QUARROW_SOURCE_DIR "/app")};

// Gives an empty list if the file cannot be opened; the size check in initTestCase() turns that
// into a failure.
QList<Message> ReadTs(const QString& path) {
    QList<Message> messages;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return messages;
    QXmlStreamReader xml(&file);
    QString context;
    // readNextStartElement() also returns false at each closing tag, so the loop goes on until the
    // document ends and skips whatever is not an opening tag.
    while (xml.readNextStartElement() || !xml.atEnd()) {
        if (!xml.isStartElement()) continue;
        if (xml.name() == u"name") {
            context = xml.readElementText();
        } else if (xml.name() == u"message") {
            Message message{
                context, {}, {}, xml.attributes().value(QStringLiteral("numerus")) == u"yes"};
            // Reads the children of one message and stops at its closing tag. Children of no
            // interest have to be skipped whole: otherwise the closing tag of a translation would
            // end this loop early.
            while (xml.readNextStartElement()) {
                if (xml.name() == u"source")
                    message.source = xml.readElementText();
                else if (xml.name() == u"comment")
                    message.comment = xml.readElementText();
                else
                    xml.skipCurrentElement();
            }
            messages << message;
        }
    }
    return messages;
}

// Sorted, so a translation may put placeholders in another order but may not drop, add or repeat
// one: "%2 of %1" matches "%1: %2", while "%L1" and "%1" differ.
QStringList Placeholders(const QString& text) {
    static const QRegularExpression placeholder(QStringLiteral("%L?[0-9]+"));
    QStringList found;
    for (const QRegularExpressionMatch& match : placeholder.globalMatch(text))
        found << match.captured();
    found.sort();
    return found;
}

bool HasCyrillic(const QString& text) {
    return std::any_of(text.cbegin(), text.cend(),
                       [](QChar c) { return c.unicode() >= 0x0400 && c.unicode() <= 0x04FF; });
}

// The string literals of a C++ source with their lines, comments and
// character literals left out; the common escapes undone.
QList<std::pair<int, QString>> StringLiterals(const QString& code) {
    // Each literal is kept with the line it was found on. Adjacent literals stay separate entries:
    // "a" "b" gives two.
    QList<std::pair<int, QString>> literals;
    int line = 1;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code[i];
        const QChar next = i + 1 < code.size() ? code[i + 1] : QChar();
        if (c == u'\n') {
            ++line;
        } else if (c == u'/' && next == u'/') {
            while (i < code.size() && code[i] != u'\n') ++i;
            // Steps back onto the position before the newline, so that the outer loop meets the
            // newline itself and counts the line.
            --i;
        } else if (c == u'/' && next == u'*') {
            // Lines inside a block comment are counted here, since the outer loop does not see
            // them.
            for (i += 2; i + 1 < code.size() && !(code[i] == u'*' && code[i + 1] == u'/'); ++i)
                if (code[i] == u'\n') ++line;
            ++i;
        } else if (c == u'\'' && !(i > 0 && code[i - 1].isLetterOrNumber())) {
            // A backslash takes the next character with it, so the escaped quote in '\'' does not
            // end the literal.
            for (++i; i < code.size() && code[i] != u'\''; ++i)
                if (code[i] == u'\\') ++i;
        } else if (c == u'"') {
            QString text;
            for (++i; i < code.size() && code[i] != u'"'; ++i) {
                // A backslash that is the very last character has nothing to escape and is kept as
                // it is.
                if (code[i] != u'\\' || i + 1 == code.size()) {
                    text += code[i];
                    continue;
                }
                const QChar escaped = code[++i];
                text += escaped == u'n' ? QChar(u'\n') : escaped == u't' ? QChar(u'\t') : escaped;
            }
            literals.append({line, text});
        }
    }
    return literals;
}

}  // namespace

class TranslationsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void everyTextHasAnEnglishTranslation_data();
    void everyTextHasAnEnglishTranslation();
    void everyRussianTextIsTranslatable();

private:
    QTemporaryDir dir_;
    QList<Message> messages_;
};

// Has to succeed before anything else: QtTest calls it ahead of the data methods, which build
// their rows from messages_.
void TranslationsTest::initTestCase() {
    QVERIFY(dir_.isValid());
    const QString ts = dir_.filePath("found.ts");
    QProcess lupdate;
    // What lupdate writes to its error channel appears in the test's own output, which helps when
    // the exit code below is not 0.
    lupdate.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    lupdate.start(QStringLiteral(QUARROW_LUPDATE),
                  QStringList{"-silent", "-locations", "none", "-source-language", "ru",
                              "-target-language", "en"} +
                      kSourceFolders + QStringList{"-ts", ts});
    QVERIFY(lupdate.waitForFinished(60000));
    QCOMPARE(lupdate.exitStatus(), QProcess::NormalExit);
    QCOMPARE(lupdate.exitCode(), 0);
    messages_ = ReadTs(ts);
    // An empty list would let the tests below pass or fail for the wrong reason, so it is caught
    // here.
    QVERIFY2(messages_.size() > 1, qPrintable(ts));
}

void TranslationsTest::everyTextHasAnEnglishTranslation_data() {
    QTest::addColumn<QString>("context");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("comment");
    QTest::addColumn<bool>("numerus");
    for (const Message& m : std::as_const(messages_)) {
        QTest::addRow("%s: %s", qPrintable(m.context), qPrintable(m.source))
            << m.context << m.source << m.comment << m.numerus;
    }
}

void TranslationsTest::everyTextHasAnEnglishTranslation() {
    QFETCH(QString, context);
    QFETCH(QString, source);
    QFETCH(QString, comment);
    QFETCH(bool, numerus);
    QTranslator english;
    QVERIFY(english.load(QStringLiteral("quarrow_en"), QStringLiteral(":/quarrow/translations")));
    const QByteArray comment8 = comment.toUtf8();
    // A message with a count is looked up for 1, the English singular, and for 2 and 5, the
    // plural; -1 means that no count is given.
    for (const int n : numerus ? QList<int>{1, 2, 5} : QList<int>{-1}) {
        const QString translation =
            english.translate(context.toUtf8().constData(), source.toUtf8().constData(),
                              comment.isEmpty() ? nullptr : comment8.constData(), n);
        QVERIFY2(!translation.isEmpty(), "no English translation in translations/quarrow_en.ts");
        QCOMPARE(Placeholders(translation), Placeholders(source));
    }
}

void TranslationsTest::everyRussianTextIsTranslatable() {
    QStringList sources;
    for (const Message& m : std::as_const(messages_)) sources << m.source;
    QStringList untranslatable;
    for (const QString& folder : kSourceFolders) {
        QDirIterator files(folder, {"*.cpp", "*.h"}, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            QVERIFY(file.open(QIODevice::ReadOnly));
            for (const auto& literal : StringLiterals(QString::fromUtf8(file.readAll()))) {
                const QString& text = literal.second;
                // A part of a message is enough, because lupdate joins adjacent literals into one
                // source text while StringLiterals() gives them one by one.
                const bool found = std::any_of(sources.cbegin(), sources.cend(),
                                               [&](const QString& s) { return s.contains(text); });
                // Misses are collected rather than failed at once, so one run names them all. The
                // three values go into a single arg() call, so a "%1" inside a text is not
                // replaced.
                if (HasCyrillic(text) && !found)
                    untranslatable
                        << QStringLiteral("%1:%2: \"%3\"")
                               .arg(file.fileName(), QString::number(literal.first), text);
            }
        }
    }
    QVERIFY2(untranslatable.isEmpty(),
             qPrintable("Russian texts outside tr() or QCoreApplication::translate():\n" +
                        untranslatable.join(u'\n')));
}

QTEST_GUILESS_MAIN(TranslationsTest)
#include "tst_translations.moc"
