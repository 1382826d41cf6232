// The results list as the user acts on it: the tooltip that tells where an
// entry is, the context menu, a double click and Enter, Ctrl+C and dragging
// an entry out.
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDrag>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QToolTip>
#include <memory>

#include "Application.h"
#include "RawText.h"
#include "ResultsModel.h"
#include "ResultsView.h"
#include "ShellText.h"
#include "StandInOpener.h"

using quarrow::ResultsModel;
using quarrow::ResultsView;

namespace {

struct Row {
    const char* folder;
    const char* name;
    const char* path;  // as copied
};

// Two entries of one name in two folders, a name that is no valid UTF-8, one
// with blanks, quotes and a line break, and one from the root as walked.
const Row kRows[] = {
    {"/tmp/a b/", "libc.so.6", "/tmp/a b/libc.so.6"},
    {"/usr/lib/", "libc.so.6", "/usr/lib/libc.so.6"},
    {"/x/", "caf\xff", "/x/caf\xff"},
    {"/q/", "it's \"q\"\nx", "/q/it's \"q\"\nx"},
    {"//", "-rf", "/-rf"},
};
// Used to make a test row for each entry and to find the last one, below which the list is blank.
constexpr int kRowCount = static_cast<int>(std::size(kRows));

// Tests compare the whole list, so a missing, extra or misplaced menu entry fails too.
QStringList Texts(const QList<QAction*>& actions) {
    QStringList texts;
    for (const QAction* action : actions) texts << action->text();
    return texts;
}

QList<bool> Enabled(const QList<QAction*>& actions) {
    QList<bool> enabled;
    for (const QAction* action : actions) enabled << action->isEnabled();
    return enabled;
}

// The path as text for a terminal: quoted where it holds a control character.
QByteArray TerminalText(const QByteArray& path) {
    // Goes through std::string, not QString, so that bytes which are not valid UTF-8 reach the
    // quoting unchanged.
    return QByteArray::fromStdString(quarrow::ShellText(path.toStdString()));
}

// What a copy or a drag hands over for an entry: its path as text for a
// terminal, in both spellings of the text type, and as the one file URL of a
// URL list.
void VerifyCarriesPath(const QMimeData* data, const QByteArray& path) {
    // A failed check leaves only this helper. A caller with more to do has to ask
    // currentTestFailed() afterwards and return by itself.
    QVERIFY(data);
    // The raw bytes are compared, because text() would decode them and lose a byte such as 0xFF.
    QCOMPARE(data->data("text/plain"), TerminalText(path));
    QCOMPARE(data->data("text/plain;charset=utf-8"), TerminalText(path));
    QCOMPARE(data->urls().size(), 1);
    const QByteArray list = data->data("text/uri-list");
    QVERIFY2(list.startsWith("file://") && list.endsWith("\r\n"), list.constData());
    QCOMPARE(QByteArray::fromPercentEncoding(list.chopped(2).mid(7)), path);
}

}  // namespace

class ResultsViewTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void tooltipTellsWhereEachEntryIs_data();
    void tooltipTellsWhereEachEntryIs();
    void rightClickOffersTheEntryUnderTheMouse();
    void rightClickBelowTheEntriesOffersNothing();
    void keyboardOpensTheMenuForTheCurrentEntry_data();
    void keyboardOpensTheMenuForTheCurrentEntry();
    void menuEntriesActOnTheirEntry_data();
    void menuEntriesActOnTheirEntry();
    void failedOpenIsToldWithTheEntry_data();
    void failedOpenIsToldWithTheEntry();
    void menuOfAClearedListDoesNothing();
    void ctrlCCopiesTheFullPath_data();
    void ctrlCCopiesTheFullPath();
    void doubleClickAndEnterOpenTheEntry_data();
    void doubleClickAndEnterOpenTheEntry();
    void selectingAndEscapeDoNothingElse();
    void dragCarriesTheFileUrl();

private:
    // The point is in viewport coordinates, so mouse events meant for it go to the viewport and
    // not to the view.
    QPoint RowCenter(int row) const { return view_->visualRect(model_->index(row)).center(); }
    QByteArrayList Opened() const { return opener_.opened; }
    void RightClick(const QPoint& at);
    QMenu* ShownMenu() const;
    QByteArray ClipboardText() const;

    // Owns the view, which in turn owns the model. The two plain pointers below are therefore good
    // only from init() until cleanup().
    std::unique_ptr<QWidget> window_;
    ResultsView* view_ = nullptr;
    ResultsModel* model_ = nullptr;
    // Unlike the window, this lives through all tests, so init() has to empty what it recorded and
    // the failure it was told to give.
    StandInOpener opener_;
    std::unique_ptr<TApplication> application_;
    QStringList reported_;  // "caption|text" of each error box
};

void ResultsViewTest::init() {
    window_ = std::make_unique<QWidget>();
    window_->resize(320, 200);
    view_ = new ResultsView(window_.get());
    view_->setGeometry(0, 0, 320, 200);
    model_ = new ResultsModel(view_);
    // The rows are flushed before the view gets the model, so the view starts with all of them.
    for (const Row& row : kRows) model_->Add(row.folder, row.name);
    model_->Flush();
    view_->setModel(model_);
    window_->show();
    window_->activateWindow();
    // Key presses depend on the focus, and the view can only have it in an active window.
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    view_->setFocus();
    opener_.opened.clear();
    opener_.failure.clear();
    view_->SetOpener(&opener_);
    reported_.clear();
    application_ = std::make_unique<TApplication>();
    application_->SetErrorReporter(
        [this](const QString& caption, const QString& text) { reported_ << caption + "|" + text; });
    // A known text to start from: tests that must not copy anything check that it is still there.
    QGuiApplication::clipboard()->setText("before");
}

void ResultsViewTest::cleanup() {
    // The tooltip is shared by the whole application and does not go away with the window by
    // itself.
    QToolTip::hideText();
    // The view goes first, while the application it reports errors through still exists.
    window_.reset();
    application_.reset();
}

// Returns with the menu still open, so the caller can look at it and has to close it or make a
// choice. The release comes after the menu is shown and must not set off an entry.
void ResultsViewTest::RightClick(const QPoint& at) {
    // The platform sends the press, then the menu request, to the viewport.
    QTest::mousePress(view_->viewport(), Qt::RightButton, {}, at);
    QContextMenuEvent request(QContextMenuEvent::Mouse, at, view_->viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(view_->viewport(), &request);
    QTest::mouseRelease(view_->viewport(), Qt::RightButton, {}, at);
}

QMenu* ResultsViewTest::ShownMenu() const {
    QMenu* menu = view_->ContextMenu();
    // A menu that exists but is hidden counts as none, so a null result means that nothing is
    // shown.
    return menu && menu->isVisible() ? menu : nullptr;
}

QByteArray ResultsViewTest::ClipboardText() const {
    return QGuiApplication::clipboard()->mimeData()->data("text/plain");
}

void ResultsViewTest::tooltipTellsWhereEachEntryIs_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("tip");
    QTest::newRow("first libc") << 0 << "/tmp/a b/libc.so.6";
    QTest::newRow("second libc") << 1 << "/usr/lib/libc.so.6";
    QTest::newRow("not UTF-8, as listed") << 2 << "/x/caf\uFFFD";
    QTest::newRow("line break, as listed") << 3 << "/q/it's \"q\"\u240Ax";
    // The folder as walked is "//", yet the tooltip has a single slash, the same path that a copy
    // gives.
    QTest::newRow("root, as copied") << 4 << "/-rf";
}

void ResultsViewTest::tooltipTellsWhereEachEntryIs() {
    QFETCH(int, row);
    QFETCH(QString, tip);
    const QPoint at = RowCenter(row);
    // Sent directly, so the test need not wait for the delay before a tooltip. The position is
    // given for the viewport and for the screen.
    QHelpEvent hover(QEvent::ToolTip, at, view_->viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(view_->viewport(), &hover);
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), tip);
    // The name part reads as the list shows it.
    QVERIFY(tip.endsWith(model_->index(row).data().toString()));
}

void ResultsViewTest::rightClickOffersTheEntryUnderTheMouse() {
    // The current entry is a different one from the entry clicked, so the menu can only get row 1
    // from the mouse position.
    view_->setCurrentIndex(model_->index(0));
    RightClick(RowCenter(1));
    QMenu* menu = ShownMenu();
    QVERIFY(menu);
    QCOMPARE(Texts(menu->actions()), QStringList({"Открыть", "Открыть папку", "Копировать путь"}));
    QCOMPARE(Enabled(menu->actions()), QList<bool>({true, true, true}));
    // A menu opened by mouse starts with no active entry, unlike the one opened by keyboard for an
    // entry.
    QCOMPARE(menu->activeAction(), nullptr);
    // The click made the entry current and selected; nothing else happened.
    QCOMPARE(view_->currentIndex().row(), 1);
    QVERIFY(view_->selectionModel()->isRowSelected(1, {}));
    QCOMPARE(ClipboardText(), QByteArray("before"));
    QVERIFY(Opened().isEmpty());
    menu->close();
}

void ResultsViewTest::rightClickBelowTheEntriesOffersNothing() {
    // There is a current entry, and still all menu entries must be disabled: a click on blank
    // space does not fall back to it.
    view_->setCurrentIndex(model_->index(2));
    const QPoint below(10, view_->visualRect(model_->index(kRowCount - 1)).bottom() + 20);
    // Makes sure that the point 20 pixels below the last row really is blank; otherwise the test
    // would click an entry.
    QVERIFY(!view_->indexAt(below).isValid());
    RightClick(below);
    QMenu* menu = ShownMenu();
    QVERIFY(menu);
    QCOMPARE(Enabled(menu->actions()), QList<bool>({false, false, false}));
    menu->close();
}

void ResultsViewTest::keyboardOpensTheMenuForTheCurrentEntry_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("current");
    // Three ways to ask, each with entry 3 current and with none (-1), make six rows.
    for (const char* how : {"Menu key", "Shift+F10", "menu request"}) {
        QTest::addRow("%s on an entry", how) << QString(how) << 3;
        QTest::addRow("%s with no current entry", how) << QString(how) << -1;
    }
}

void ResultsViewTest::keyboardOpensTheMenuForTheCurrentEntry() {
    QFETCH(QString, how);
    QFETCH(int, current);
    // The mouse rests on another entry: the keyboard's menu is not for it.
    view_->setCurrentIndex(current >= 0 ? model_->index(current) : QModelIndex());
    // The mouse is over row 0 while row 3 or none is current, so a menu filled by mouse position
    // would act on the wrong entry.
    QTest::mouseMove(view_->viewport(), RowCenter(0));
    if (how == "Menu key") {
        QTest::keyClick(view_, Qt::Key_Menu);
    } else if (how == "Shift+F10") {
        QTest::keyClick(view_, Qt::Key_F10, Qt::ShiftModifier);
    } else {
        // What the platform sends for the Menu key on X11.
        QContextMenuEvent request(QContextMenuEvent::Keyboard, QPoint(1, 1),
                                  view_->mapToGlobal(QPoint(1, 1)));
        // Goes to the view, which has the focus, not to the viewport. Its point (1, 1) is far from
        // row 3, where the menu is nevertheless expected.
        QCoreApplication::sendEvent(view_, &request);
    }
    QMenu* menu = ShownMenu();
    QVERIFY(menu);
    const bool onEntry = current >= 0;
    QCOMPARE(Enabled(menu->actions()), QList<bool>({onEntry, onEntry, onEntry}));
    if (onEntry) {
        const QRect row = view_->visualRect(model_->index(current));
        // The menu opens right below its entry and leaves it readable. Only the height is checked;
        // the horizontal place is left open.
        QCOMPARE(menu->pos().y(), view_->viewport()->mapToGlobal(row.bottomLeft()).y());
        // Its first entry is active: Enter opens the current entry.
        QCOMPARE(menu->activeAction(), view_->OpenAction());
        QTest::keyClick(menu, Qt::Key_Return);
        QTRY_VERIFY(!menu->isVisible());
        QCOMPARE(Opened(), QByteArrayList({kRows[current].path}));
    } else {
        QCOMPARE(menu->activeAction(), nullptr);
        // With no active entry, Enter has nothing to choose and must open nothing.
        QTest::keyClick(menu, Qt::Key_Return);
        QVERIFY(Opened().isEmpty());
    }
    // Without a current entry the menu is still open here, and it must not stay for the next test.
    menu->close();
}

void ResultsViewTest::menuEntriesActOnTheirEntry_data() {
    QTest::addColumn<int>("row");
    for (int row = 0; row < kRowCount; ++row) QTest::addRow("%d", row) << row;
}

void ResultsViewTest::menuEntriesActOnTheirEntry() {
    QFETCH(int, row);
    const QByteArray path = kRows[row].path;
    RightClick(RowCenter(row));
    QMenu* menu = ShownMenu();
    QVERIFY(menu);
    // Clicks where the menu has drawn the entry, which covers the way from the mouse to the
    // action; opening is then tested by triggering the action itself.
    QTest::mouseClick(menu, Qt::LeftButton, {},
                      menu->actionGeometry(view_->CopyPathAction()).center());
    QTRY_VERIFY(!menu->isVisible());
    VerifyCarriesPath(QGuiApplication::clipboard()->mimeData(), path);
    if (QTest::currentTestFailed()) return;

    // The choice closed the menu, so it has to be opened again for the same entry.
    RightClick(RowCenter(row));
    QVERIFY(ShownMenu());
    view_->OpenAction()->trigger();
    // The list must hold exactly one path, so this also shows that copying opened nothing.
    QCOMPARE(Opened(), QByteArrayList({path}));
    QVERIFY(reported_.isEmpty());
}

void ResultsViewTest::failedOpenIsToldWithTheEntry_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("message");
    // Two entries are called "libc.so.6", so the message needs the full path to tell which one
    // failed.
    QTest::newRow("one of two entries of a name")
        << 1 << "Не удалось открыть «/usr/lib/libc.so.6»: нет приложения, которое его открывает.";
    QTest::newRow("quotes and a line break, as listed")
        << 3 << "Не удалось открыть «/q/it's \"q\"\u240Ax»: нет приложения, которое его открывает.";
    QTest::newRow("not UTF-8, as listed")
        << 2 << "Не удалось открыть «/x/caf\uFFFD»: нет приложения, которое его открывает.";
}

void ResultsViewTest::failedOpenIsToldWithTheEntry() {
    QFETCH(int, row);
    QFETCH(QString, message);
    // The reason is given without a final dot; the message puts it after the colon, and the dot is
    // added when it is reported.
    opener_.failure = "нет приложения, которое его открывает";
    RightClick(RowCenter(row));
    QVERIFY(ShownMenu());
    view_->OpenAction()->trigger();
    // The opener is asked exactly once: a failure is told, not tried again.
    QCOMPARE(Opened(), QByteArrayList({kRows[row].path}));
    QCOMPARE(reported_, QStringList({application_->Title() + "|" + message}));
}

void ResultsViewTest::menuOfAClearedListDoesNothing() {
    RightClick(RowCenter(1));
    QMenu* menu = ShownMenu();
    QVERIFY(menu);
    // A new search empties the list while the menu is still open.
    model_->Clear();
    // The menu was made for a row that no longer exists. Its entries may still be chosen, and then
    // must neither copy nor open anything.
    view_->CopyPathAction()->trigger();
    view_->OpenAction()->trigger();
    QCOMPARE(ClipboardText(), QByteArray("before"));
    QVERIFY(Opened().isEmpty());
    menu->close();
}

void ResultsViewTest::ctrlCCopiesTheFullPath_data() {
    QTest::addColumn<int>("row");
    for (int row = 0; row < kRowCount; ++row) QTest::addRow("%d", row) << row;
}

void ResultsViewTest::ctrlCCopiesTheFullPath() {
    QFETCH(int, row);
    // The click makes the entry current, and Ctrl+C then goes by the current entry.
    QTest::mouseClick(view_->viewport(), Qt::LeftButton, {}, RowCenter(row));
    QTest::keyClick(view_, Qt::Key_C, Qt::ControlModifier);
    VerifyCarriesPath(QGuiApplication::clipboard()->mimeData(), kRows[row].path);
    if (QTest::currentTestFailed()) return;
    QVERIFY(!ShownMenu());
}

void ResultsViewTest::doubleClickAndEnterOpenTheEntry_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("current");  // -1: none
    QTest::addColumn<int>("opened");   // -1: nothing
    // Entry 0 is current but 3 is clicked, and 3 must open.
    QTest::newRow("double click") << "double click" << 0 << 3;
    // Entry 1 is current, yet a double click on blank space must not open it.
    QTest::newRow("double click below the entries") << "double click below" << 1 << -1;
    QTest::newRow("right double click") << "right double click" << 0 << -1;
    QTest::newRow("Return") << "Return" << 2 << 2;
    // The keypad sends a key code of its own, Key_Enter, so it needs a row apart from Return.
    QTest::newRow("Enter of the keypad") << "Enter" << 4 << 4;
    QTest::newRow("Return with no current entry") << "Return" << -1 << -1;
    // Enter opens only when pressed without Ctrl, even though an entry is current.
    QTest::newRow("Ctrl+Return") << "Ctrl+Return" << 2 << -1;
}

void ResultsViewTest::doubleClickAndEnterOpenTheEntry() {
    QFETCH(QString, how);
    QFETCH(int, current);
    QFETCH(int, opened);
    view_->setCurrentIndex(current >= 0 ? model_->index(current) : QModelIndex());
    const QPoint below(10, view_->visualRect(model_->index(kRowCount - 1)).bottom() + 20);
    if (how == "double click") {
        QTest::mouseDClick(view_->viewport(), Qt::LeftButton, {}, RowCenter(3));
    } else if (how == "double click below") {
        QTest::mouseDClick(view_->viewport(), Qt::LeftButton, {}, below);
    } else if (how == "right double click") {
        QTest::mouseDClick(view_->viewport(), Qt::RightButton, {}, RowCenter(3));
    } else if (how == "Return") {
        QTest::keyClick(view_, Qt::Key_Return);
    } else if (how == "Enter") {
        QTest::keyClick(view_, Qt::Key_Enter, Qt::KeypadModifier);
    } else {
        QTest::keyClick(view_, Qt::Key_Return, Qt::ControlModifier);
    }
    // Compares the whole list, so an entry opened twice by one double click fails as well.
    QCOMPARE(Opened(), opened >= 0 ? QByteArrayList({kRows[opened].path}) : QByteArrayList());
    QVERIFY(!ShownMenu());
    QCOMPARE(ClipboardText(), QByteArray("before"));
    QVERIFY(reported_.isEmpty());
}

void ResultsViewTest::selectingAndEscapeDoNothingElse() {
    QTest::mouseClick(view_->viewport(), Qt::LeftButton, {}, RowCenter(1));
    QTest::keyClick(view_, Qt::Key_Down);
    QTest::keyClick(view_, Qt::Key_Escape);
    // The click chose row 1 and Down moved on to row 2; Escape must leave it there.
    QCOMPARE(view_->currentIndex().row(), 2);
    QVERIFY(!ShownMenu());
    QVERIFY(Opened().isEmpty());
    QCOMPARE(ClipboardText(), QByteArray("before"));
    // Moving with the keys replaces the selection and does not extend it.
    QCOMPARE(view_->selectionModel()->selectedRows().size(), 1);
}

void ResultsViewTest::dragCarriesTheFileUrl() {
    const QPoint from = RowCenter(3);
    QTest::mousePress(view_->viewport(), Qt::LeftButton, {}, from);
    // Qt starts a drag only after the mouse has gone a certain distance with the button down, so
    // the move goes 5 pixels beyond it.
    QTest::mouseMove(view_->viewport(), from + QPoint(QApplication::startDragDistance() + 5, 0));
    // The drag object lives until the event loop runs again.
    const auto* drag = view_->findChild<QDrag*>();
    QVERIFY(drag);
    QCOMPARE(drag->defaultAction(), Qt::CopyAction);
    QVERIFY(drag->supportedActions().testFlag(Qt::CopyAction));
    // Only copying is offered. With a move on offer, a drop target could take the file out of its
    // folder.
    QVERIFY(!drag->supportedActions().testFlag(Qt::MoveAction));
    VerifyCarriesPath(drag->mimeData(), kRows[3].path);
    if (QTest::currentTestFailed()) return;
    QTest::mouseRelease(view_->viewport(), Qt::LeftButton, {}, from);
    // Dragging moved no selection along.
    QCOMPARE(view_->currentIndex().row(), 3);
}

QTEST_MAIN(ResultsViewTest)
#include "tst_resultsview.moc"
