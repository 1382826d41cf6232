// The application object: title, error report, form creation, event pump.
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QTranslator>
#include <QWidget>
#include <stdexcept>

#include "Application.h"
#include "IniFileError.h"
#include "Language.h"

using Handler = std::function<void()>;
// Test data travels through QVariant, so this alias of std::function has to be a declared metatype
// before a "handler" column can hold lambdas and QFETCH can take them out again.
Q_DECLARE_METATYPE(Handler)

namespace {

// A form that records what it could see while being created.
class ProbeForm : public QWidget {
public:
    // CreateForm receives this pointer as its argument; Loaded compares it with this to learn
    // whether it was already assigned at that moment.
    static ProbeForm* global;
    // No test calls this directly. The flags change only here, so the values the test expects also
    // prove that CreateForm calls it.
    void Loaded() {
        sawGlobal = global == this;
        sawMainForm = Application->MainForm() == this;
    }
    // Both flags start as the opposite of what the test expects, so if Loaded does not run, both
    // checks fail.
    bool sawGlobal = false;
    bool sawMainForm = true;
};
ProbeForm* ProbeForm::global = nullptr;

class PlainForm : public QWidget {
public:
    // ProbeForm can only be built without arguments, while this form insists on a parent, so
    // CreateForm has to cope with both shapes. Qt::Window keeps the form a window of its own
    // although it has a parent.
    explicit PlainForm(QWidget* parent) : QWidget(parent, Qt::Window) {}
};
// Two tests share this pointer, and each fills it through CreateForm before using it.
PlainForm* plainGlobal = nullptr;

}  // namespace

class ApplicationTest : public QObject {
    Q_OBJECT
private slots:
    void finalDot_data();
    void finalDot();
    void title_data();
    void title();
    void guardedReportsWhatLeavesAHandler_data();
    void guardedReportsWhatLeavesAHandler();
    void defaultReportIsModalErrorBox_data();
    void defaultReportIsModalErrorBox();
    void createFormSetsGlobalFirst();
    void aLockKeptByAKilledProgramIsToldInTheWindowsLanguage();
};

// The rows fit one rule: look at the last character of the first line and add a dot only if its
// code is greater than that of the dot, 0x2E. A blank (0x20) and ")" (0x29) therefore get none,
// while letters and digits do.
void ApplicationTest::finalDot_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("letter") << "Unable to write to Quarrow.INI"
                            << "Unable to write to Quarrow.INI.";
    QTest::newRow("dot") << "Done."
                         << "Done.";
    QTest::newRow("dots") << "Wait...."
                          << "Wait....";
    QTest::newRow("blank") << "Trailing "
                           << "Trailing ";
    QTest::newRow("comma, below the dot") << "a,"
                                          << "a,";
    // The slash is 0x2F, the very next code after the dot, and the comma above is 0x2C, so these
    // two rows hold the limit from both sides.
    QTest::newRow("slash, above the dot") << "path/"
                                          << "path/.";
    QTest::newRow("digit") << "error 5"
                           << "error 5.";
    QTest::newRow("closing parenthesis, below the dot") << "(x)"
                                                        << "(x)";
    QTest::newRow("cyrillic") << "ошибка"
                              << "ошибка.";
    // The first line break ends the sentence, so the dot goes in front of it. The detail ends in
    // "4" and would have got the dot if the end of the whole text counted.
    QTest::newRow("sentence, then detail") << "Could not open it\nxdg-open: code 4"
                                           << "Could not open it.\nxdg-open: code 4";
    QTest::newRow("sentence with its dot, then detail") << "Gone.\ncode 2"
                                                        << "Gone.\ncode 2";
    QTest::newRow("detail ending in a dot") << "Failed\nsee log."
                                            << "Failed.\nsee log.";
    QTest::newRow("detail lines") << "Failed\nfirst\nsecond"
                                  << "Failed.\nfirst\nsecond";
    // A line break at the very start leaves an empty sentence, which stays empty just like the
    // empty message.
    QTest::newRow("no sentence") << "\ndetail"
                                 << "\ndetail";
}

void ApplicationTest::finalDot() {
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(quarrow::WithFinalDot(message), shown);
}

// The title is the file name cut at its first dot, with its first letter kept and the others
// lowered: "QUARROW" gives "Q" and "uarrow".
void ApplicationTest::title_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("title");
    QTest::newRow("program") << "/usr/bin/Quarrow"
                             << "Quarrow";
    QTest::newRow("upper case") << "/opt/QUARROW"
                                << "Quarrow";
    QTest::newRow("cut at first dot") << "/x/My.Tool.bin"
                                      << "My";
    QTest::newRow("lower-case first letter stays") << "/x/finder.exe"
                                                   << "finder";
    // The folder has to be dropped before the dot is looked for; the other way round, "/a.b/Tool"
    // would be cut to "/a".
    QTest::newRow("dotted folder") << "/a.b/Tool"
                                   << "Tool";
    // The first dot is the first character here, so nothing is left in front of it and the title
    // is empty.
    QTest::newRow("leading dot") << "/x/.hidden"
                                 << "";
}

void ApplicationTest::title() {
    QFETCH(QString, path);
    QFETCH(QString, title);
    QCOMPARE(quarrow::TitleFromExecutable(path), title);
}

void ApplicationTest::guardedReportsWhatLeavesAHandler_data() {
    QTest::addColumn<Handler>("handler");
    QTest::addColumn<bool>("succeeds");
    QTest::addColumn<QStringList>("reports");
    QTest::newRow("no error") << Handler([] {}) << true << QStringList();
    // The caption is the title made from this test's executable, and "Disk full" gains its final
    // dot on the way to the reporter.
    QTest::newRow("runtime error") << Handler([] { throw std::runtime_error("Disk full"); })
                                   << false << QStringList({"tst_application|Disk full."});
    // An int carries no message, so a fixed sentence stands in for one.
    QTest::newRow("unknown error")
        << Handler([] { throw 42; }) << false << QStringList({"tst_application|Unexpected error."});
    // Abort still makes Guarded return false. A caller learns of the failure from the result, not
    // from whether something was reported.
    QTest::newRow("abort is silent")
        << Handler([] { throw quarrow::Abort(); }) << false << QStringList();
}

void ApplicationTest::guardedReportsWhatLeavesAHandler() {
    QFETCH(Handler, handler);
    QFETCH(bool, succeeds);
    QFETCH(QStringList, reports);
    TApplication application;
    QStringList seen;
    // Guarded is handed nothing but the handler, so the application and its reporter must be in
    // place before it is called.
    application.SetErrorReporter(
        [&seen](const QString& caption, const QString& text) { seen << caption + "|" + text; });
    QCOMPARE(quarrow::Guarded(handler), succeeds);
    QCOMPARE(seen, reports);
}

void ApplicationTest::defaultReportIsModalErrorBox_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("detail");
    QTest::newRow("one line") << "Unable to write to Quarrow.INI"
                              << "Unable to write to Quarrow.INI."
                              << "";
    QTest::newRow("sentence and detail") << "Не удалось открыть «a»: его больше нет\nxdg-open: 2"
                                         << "Не удалось открыть «a»: его больше нет."
                                         << "xdg-open: 2";
}

void ApplicationTest::defaultReportIsModalErrorBox() {
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QFETCH(QString, detail);
    TApplication application;
    // The first form created becomes the main form, which the box is later expected to have as its
    // parent.
    application.CreateForm(plainGlobal);
    plainGlobal->show();
    QString seen;
    QString seenDetail;
    // Runs inside the box's own event loop and answers it.
    QTimer::singleShot(0, [&seen, &seenDetail] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box);
        // The texts are copied while the box is up, because they are compared only after it has
        // been answered.
        seen = box->windowTitle() + "|" + box->text();
        seenDetail = box->informativeText();
        QCOMPARE(box->icon(), QMessageBox::Critical);
        QCOMPARE(box->standardButtons(), QMessageBox::StandardButtons(QMessageBox::Ok));
        QVERIFY(box->isModal());
        QCOMPARE(box->parentWidget(), Application->MainForm());
        box->button(QMessageBox::Ok)->click();
    });
    // This returns only once the box is answered, so the timer that clicks OK has to be set before
    // it.
    application.ShowException(message);
    QCOMPARE(seen, "tst_application|" + shown);
    QCOMPARE(seenDetail, detail);
}

void ApplicationTest::createFormSetsGlobalFirst() {
    TApplication application;
    application.CreateForm(ProbeForm::global);
    QVERIFY(ProbeForm::global);
    QVERIFY(ProbeForm::global->sawGlobal);
    // The pointer is assigned before Loaded runs, but the form becomes the main form only
    // afterwards.
    QVERIFY(!ProbeForm::global->sawMainForm);
    QCOMPARE(application.MainForm(), ProbeForm::global);
    // A later form leaves the main form as it is and gets it as its parent.
    application.CreateForm(plainGlobal);
    QCOMPARE(application.MainForm(), ProbeForm::global);
    QCOMPARE(plainGlobal->parentWidget(), ProbeForm::global);
}

// The settings' own message says little; the window says what it knows, in
// its language: the lock's holder was ended and does not go.
void ApplicationTest::aLockKeptByAKilledProgramIsToldInTheWindowsLanguage() {
    TApplication application;
    QStringList seen;
    application.SetErrorReporter(
        [&seen](const QString& /*caption*/, const QString& text) { seen << text; });
    const Handler save = [] { throw quarrow::IniLockHolderEnded("Quarrow.INI", 4242); };
    {
        // The result is held by name until the block ends, so it is alive while Guarded runs; an
        // unnamed one would be destroyed before that call.
        const auto russian = quarrow::InstallTranslation(QStringLiteral("ru"));
        QVERIFY(!quarrow::Guarded(save));
    }
    {
        const auto english = quarrow::InstallTranslation(QStringLiteral("en"));
        QVERIFY(!quarrow::Guarded(save));
    }
    // One handler gives two texts, so the wording is chosen when the error is reported. File name
    // and process number come from the exception in both.
    QCOMPARE(seen, QStringList({"Не удалось записать в Quarrow.INI: программа, которая держит его "
                                "блокировку (процесс 4242), больше не отвечает: её завершили, но "
                                "она зависла, видимо, на диске, который не отвечает.",
                                "Unable to write to Quarrow.INI: the program holding its lock "
                                "(process 4242) no longer answers: it was ended but is stuck, "
                                "likely on a disk that does not answer."}));
}

QTEST_MAIN(ApplicationTest)
#include "tst_application.moc"
