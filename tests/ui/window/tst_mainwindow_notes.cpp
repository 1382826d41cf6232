// What the results list says of itself besides its names, in both languages:
// that they are out of date once the extension, the folder or the recursion
// option changed, until the next search; and, once a search has ended with
// nothing, why. Its names, the progress line and the searches stay as they are.
#include <sys/stat.h>
#include <unistd.h>

#include <QAccessible>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <future>
#include <memory>

#include "FolderQuestion.h"
#include "LanguageVariables.h"
#include "Pixels.h"
#include "ResultsView.h"
#include "Unit2.h"
#include "WindowFixture.h"
#include "WithoutReadOverride.h"

using quarrow::ResultsView;

namespace {

// One text in both languages; In() picks the one a row expects.
struct Said {
    QString russian, english;
};

// Compared as a whole with what the list says, so a change of wording in the window has to be made
// here too, in both languages.
const Said kOutOfDate{
    "Список устарел: расширение, каталог или «с подкаталогами» изменились после поиска. "
    "Чтобы искать заново, измените «часть имени».",
    "Out of date: the extension, the folder or “with subfolders” changed after this search. "
    "To search again, change “part of name”."};

// Russian is asked for by leaving all the language variables unset, which is the window's default,
// and not by naming a Russian locale.
QStringList Languages(bool english) {
    return english ? QStringList{"LANG=en_US.UTF-8"} : QStringList{};
}

}  // namespace

// The inherited init() and cleanup() run around each data row, so every row has its own window,
// settings folder and tree, and a change made in one row cannot reach the next.
class MainWindowNotesTest : public WindowTest {
    Q_OBJECT
private slots:
    void initTestCase();
    void outOfDateUntilTheNextSearch_data();
    void outOfDateUntilTheNextSearch();
    void emptyListSaysWhy_data();
    void emptyListSaysWhy();
    void folderThatDoesNotAnswer_data();
    void folderThatDoesNotAnswer();
    void nothingIsSaidBeforeTheSearchHasEnded();

private:
    ResultsView* List() const { return fixture_->Find<ResultsView>("ListBox1"); }
    QLineEdit* Field(const char* name) const { return fixture_->Find<QLineEdit>(name); }
    QCheckBox* Subfolders() const { return fixture_->Find<QCheckBox>("CheckBox1"); }
    // Asks the accessibility interface and not the widget's property, so the tests see what a
    // screen reader would be given.
    QString Description() const {
        return QAccessible::queryAccessibleInterface(List())->text(QAccessible::Description);
    }
    QString TooltipAt(const QPoint& at) const;
    static QString In(bool english, const Said& said) {
        return english ? said.english : said.russian;
    }
};

// Runs once before the test functions, and if it fails QTest runs none of them. A user other than
// root has no override to give up, so the call is skipped.
void MainWindowNotesTest::initTestCase() {
    // A locked folder must be locked to the test too.
    QVERIFY(geteuid() != 0 || WithoutReadOverride());
}

// Sends the hover straight to the viewport, without moving the mouse or waiting. The point is in
// viewport coordinates, as visualRect() gives them. The text is read before the tooltip is told to
// hide, and is empty when none is showing.
QString MainWindowNotesTest::TooltipAt(const QPoint& at) const {
    QHelpEvent hover(QEvent::ToolTip, at, List()->viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(List()->viewport(), &hover);
    QString text = QToolTip::isVisible() ? QToolTip::text() : QString();
    QToolTip::hideText();
    return text;
}

void MainWindowNotesTest::outOfDateUntilTheNextSearch_data() {
    QTest::addColumn<bool>("english");
    QTest::addColumn<QString>("change");
    // Two languages times six changes make twelve rows; outOfDateUntilTheNextSearch() tells the
    // changes apart by these exact strings.
    for (const bool english : {false, true}) {
        for (const char* change : {"extension", "folder typed", "folder chosen", "subfolders off",
                                   "subfolders on", "Escape in the name field"})
            QTest::addRow("%s, %s", change, english ? "English" : "Russian")
                << english << QString(change);
    }
}

void MainWindowNotesTest::outOfDateUntilTheNextSearch() {
    QFETCH(bool, english);
    QFETCH(QString, change);
    const LanguageVariables language(Languages(english));
    const QString tree = fixture_->MakeTree({"abc_1.txt", "abc_2", "sub/", "sub/abc_3.txt"});
    fixture_->Start();
    // Folder and option are set before the name, because text in the name field starts the search;
    // changed afterwards, they would already make the list out of date.
    Field("Edit2")->setText(tree);
    // The click in apply() toggles the box, so the row that turns it on has to start with it off;
    // all the others start with it on.
    Subfolders()->setChecked(change != "subfolders on");
    fixture_->ShowActive();
    Field("Edit1")->setText("abc");
    const QStringList found = Entries(List());
    // The first row is measured and hovered over below, so there has to be one.
    QVERIFY(!found.isEmpty());
    const QString count = QString(english ? "found: %1" : "найдено: %1").arg(found.size());
    QCOMPARE(Description(), count);
    QVERIFY(!List()->Dimmed());

    const QPoint firstRow = List()->visualRect(List()->model()->index(0, 0)).center();
    const QRect firstRowArea = List()->visualRect(List()->model()->index(0, 0));
    // How dark the row's text is drawn.
    const auto darkest = [&] {
        // Takes the lowest gray value in the row, from 0 for black to 255 for white. The text is
        // darker than its background, so paler text raises the result.
        const QImage shot = List()->viewport()->grab().toImage();
        int value = 255;
        for (int y = firstRowArea.top(); y <= firstRowArea.bottom(); ++y)
            for (int x = firstRowArea.left(); x <= firstRowArea.right(); ++x)
                value = std::min(value, qGray(shot.pixel(x, y)));
        return value;
    };
    // Colour and tooltip are recorded while the list is up to date, as the measure for both the
    // change and its undoing.
    const int upToDate = darkest();
    const QString path = TooltipAt(firstRow);
    // apply(true) makes the row's change and apply(false) takes it back, without touching the name
    // field's text directly. A click on the box does either, so that branch does not look at the
    // argument. Escape is taken back by ticking the subfolders box again.
    const auto apply = [&](bool changed) {
        if (change == "extension") {
            Field("Edit3")->setText(changed ? "txt" : "");
        } else if (change == "folder typed") {
            Field("Edit2")->setText(changed ? tree + "/sub" : tree);
        } else if (change == "folder chosen") {
            Form1->SetFolderField(changed ? tree + "/sub" : tree);
        } else if (change == "subfolders off" || change == "subfolders on") {
            Subfolders()->click();
        } else if (changed) {
            QTest::keyClick(Field("Edit1"), Qt::Key_Escape);
        } else {
            Subfolders()->setChecked(true);
        }
    };

    apply(true);
    const QString note = In(english, kOutOfDate);
    QCOMPARE(Entries(List()), found);
    QVERIFY(List()->Dimmed());
    // The darkest pixel has to be paler by more than 40 gray levels: if it was 0 before, 41 is the
    // least that passes. A slight shift in drawing is not enough.
    QVERIFY2(darkest() > upToDate + 40, qPrintable(QString::number(darkest())));
    // The count stays in front and the note follows on a line of its own; the row's tooltip puts
    // the path first in the same way.
    QCOMPARE(Description(), count + "\n" + note);
    QCOMPARE(List()->Note(), note);
    QCOMPARE(TooltipAt(firstRow), path + "\n" + note);
    // One row height under the bottom of the last row there is no item, so the tooltip has no path
    // to show and holds the note alone.
    const QPoint below(10,
                       List()->visualRect(List()->model()->index(found.size() - 1, 0)).bottom() +
                           List()->RowHeight());
    QCOMPARE(TooltipAt(below), note);
    QCOMPARE(fixture_->Find<QLabel>("Label4")->text(), QString());

    // As the search found them again: not out of date.
    apply(false);
    // No search has run since the change. The state follows from comparing the fields with those
    // the search used, so putting the old value back is enough to clear it.
    QVERIFY(!List()->Dimmed());
    QCOMPARE(darkest(), upToDate);
    QCOMPARE(Description(), count);
    QCOMPARE(List()->Note(), QString());
    QCOMPARE(TooltipAt(firstRow), path);

    // The next search answers the fields as they are.
    apply(true);
    QVERIFY(List()->Dimmed());
    // The text must differ from "abc", since a line edit reports no change when it is given the
    // text it already holds, and no search would start.
    Field("Edit1")->setText("abc_");
    QVERIFY(!List()->Dimmed());
    // The count is not compared, because the new search runs with the changed field and may find a
    // different number.
    QVERIFY(!Description().contains(note));
    QCOMPARE(List()->Note(), QString());
    QVERIFY(fixture_->errors.isEmpty());
}

void MainWindowNotesTest::emptyListSaysWhy_data() {
    QTest::addColumn<bool>("english");
    QTest::addColumn<QString>("folder");  // in the tree; "chooser" takes the chooser's top
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("why");
    for (const bool english : {false, true}) {
        const char* language = english ? "English" : "Russian";
        const auto said = [english](const char* russian, const char* inEnglish) {
            return QString::fromUtf8(english ? inEnglish : russian);
        };
        // The folder exists, can be read and holds abc_file, so the plain reason is left: no name
        // contains "zzz".
        QTest::addRow("nothing matches, %s", language)
            << english << "folder"
            << "zzz" << said("Ничего не найдено.", "Nothing found.");
        QTest::addRow("no such folder, %s", language)
            << english << "missing"
            << "abc"
            << said("Ничего не найдено: такого каталога нет.",
                    "Nothing found: there is no such folder.");
        // The path names the regular file that the tree puts inside "folder".
        QTest::addRow("a file, %s", language)
            << english << "folder/abc_file"
            << "abc"
            << said("Ничего не найдено: это не каталог.", "Nothing found: this is not a folder.");
        QTest::addRow("a folder that cannot be read, %s", language)
            << english << "locked"
            << "abc"
            << said("Ничего не найдено: каталог не удаётся прочитать.",
                    "Nothing found: the folder cannot be read.");
        QTest::addRow("the chooser's top, %s", language)
            << english << "chooser"
            << "abc"
            << said(
                   "Ничего не найдено: «Компьютер» — вершина дерева каталогов, а не каталог. "
                   "Выберите каталог под ней.",
                   "Nothing found: “Computer” is the top of the folder tree, not a folder. "
                   "Choose a folder below it.");
    }
}

void MainWindowNotesTest::emptyListSaysWhy() {
    QFETCH(bool, english);
    QFETCH(QString, folder);
    QFETCH(QString, name);
    QFETCH(QString, why);
    const LanguageVariables language(Languages(english));
    const QString tree = fixture_->MakeTree({"folder/", "folder/abc_file", "locked/"});
    // Mode 0 takes away the read permission. It would not stop root, which is why initTestCase()
    // gives up the override first.
    QVERIFY(::chmod(QFile::encodeName(tree + "/locked"), 0) == 0);
    fixture_->Start();
    if (folder == "chooser") {
        // Ok on the chooser's top, as it first opens.
        TForm2 chooser(Form1, {});
        // Connected before the click, so that the choice reaches the folder field. With the top
        // node chosen the field receives a caption, "Computer" in English, and not a path.
        QObject::connect(&chooser, &TForm2::FolderChosen, Form1, &TForm1::SetFolderField);
        chooser.findChild<QPushButton*>("BitBtn1")->click();
        QCOMPARE(Field("Edit2")->text(), english ? "Computer" : "Компьютер");
    } else {
        Field("Edit2")->setText(tree + "/" + folder);
    }
    fixture_->ShowActive();
    // A folder that cannot be searched is not complained about until a search has been asked for.
    QCOMPARE(List()->Note(), QString());
    Field("Edit1")->setText(name);
    QCOMPARE(Entries(List()), QStringList());
    // The list is already empty when setText() returns, but the reason comes from a separate look
    // at the folder, so it is waited for.
    QTRY_COMPARE(List()->Note(), why);
    QCOMPARE(Description(), why);
    QCOMPARE(fixture_->Find<QLabel>("Label4")->text(), QString());
    // It shows in the list's own area, and nowhere else.
    const QImage shot = List()->viewport()->grab().toImage();
    // The list has no rows here, so anything drawn in its top three row heights is the note.
    const QRect firstLines(0, 0, List()->viewport()->width(), 3 * List()->RowHeight());
    QVERIFY(DrawnOnBackground(shot, firstLines, List()->palette().color(QPalette::Base).rgb()));
    QVERIFY(fixture_->errors.isEmpty());

    // Out of date as well, it says both.
    Field("Edit3")->setText("txt");
    // The reason comes first and the out-of-date note second, each on its own line.
    QCOMPARE(List()->Note(), why + "\n" + In(english, kOutOfDate));
    QCOMPARE(Description(), List()->Note());
    // The next search forgets why the last one found nothing.
    Field("Edit1")->clear();
    QCOMPARE(List()->Note(), QString());
    QCOMPARE(Description(), QString());
}

void MainWindowNotesTest::folderThatDoesNotAnswer_data() {
    QTest::addColumn<bool>("english");
    QTest::addColumn<QString>("why");
    QTest::newRow("Russian") << false << "Ничего не найдено: каталог не отвечает.";
    QTest::newRow("English") << true << "Nothing found: the folder does not answer.";
}

void MainWindowNotesTest::folderThatDoesNotAnswer() {
    QFETCH(bool, english);
    QFETCH(QString, why);
    const LanguageVariables language(Languages(english));
    fixture_->Start();
    fixture_->ShowActive();
    // A folder on a share that went away: what the helper asks of it never returns.
    auto release = std::make_shared<std::promise<void>>();
    auto question = Form1->findChild<quarrow::FolderQuestion*>("FolderQuestion");
    QVERIFY(question);
    // The capture takes the only future the promise can give and makes it shared, so that the
    // function can be copied. The answer Missing comes only after the release, so it cannot be the
    // source of the text expected below.
    question->SetLook([released = release->get_future().share()](const std::string&) {
        released.wait();
        return quarrow::FolderTrouble::Missing;
    });
    // Set, like the look, before the name field starts the search. Fifty milliseconds without an
    // answer then bring up the note, which keeps the test short.
    question->SetPatience(std::chrono::milliseconds(50));
    Field("Edit2")->setText(fixture_->MakeTree({}) + "/gone");
    Field("Edit1")->setText("abc");
    // The window goes on answering meanwhile.
    QCOMPARE(List()->Note(), QString());
    // The key arrives while the look is still blocked, which shows that the window's thread is not
    // waiting for it. It also changes the extension, so the note below has the out-of-date line as
    // well.
    QTest::keyClicks(Field("Edit3"), "x");
    QCOMPARE(Field("Edit3")->text(), QString("x"));
    QTRY_COMPARE(List()->Note(), why + "\n" + In(english, kOutOfDate));
    // Lets the blocked look return. If a check above fails and leaves early, destroying the
    // promise ends the wait too.
    release->set_value();
}

void MainWindowNotesTest::nothingIsSaidBeforeTheSearchHasEnded() {
    // The files are old_1000 to old_1039: "old" is in every name and "new" in none, so a note of
    // nothing found can only belong to the second search.
    const QString tree = fixture_->MakeTree(Numbered("old_", 40));
    fixture_->Start();
    Field("Edit2")->setText(tree);
    fixture_->ShowActive();
    // Typed while the first walk pumps events: the search it replaces never
    // ends, and says nothing.
    QString duringWalk = "not asked";
    // Queued before the search starts, so it fires when the walk pumps events, and starts the
    // second search inside the first. The starting value "not asked" makes the check fail if this
    // did not run during the walk.
    QTimer::singleShot(0, Field("Edit1"), [&] {
        Field("Edit1")->setText("new");
        duringWalk = List()->Note() + Description();
    });
    Field("Edit1")->setText("old");
    QCOMPARE(duringWalk, QString());
    // The second search has ended by now, so its reason may show.
    QTRY_COMPARE(List()->Note(), QString("Ничего не найдено."));
    // An empty name field searches nothing, and the idle list says nothing.
    Field("Edit1")->clear();
    QCOMPARE(List()->Note(), QString());
    // With no search behind the list there is nothing to be out of date, so a changed extension
    // neither dims it nor adds a note.
    Field("Edit3")->setText("changed");
    QCOMPARE(List()->Note(), QString());
    QVERIFY(!List()->Dimmed());
}

QTEST_MAIN(MainWindowNotesTest)
#include "tst_mainwindow_notes.moc"
