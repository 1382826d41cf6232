// The folder chooser on its own: opening, closing, keys, layout and the kept state.
#include <sys/stat.h>

#include <QFile>
#include <QImage>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include "ChooserControls.h"
#include "Places.h"

using quarrow::Place;

namespace {

// Drives a TForm2 the way a user does and checks what comes out of it. Tests that open the form do
// so through ShowModalAndRun: clicks, keys and measurements happen inside the modal loop, and the
// modal result and the texts gathered from FolderChosen in fieldSets_ are mostly compared once it
// has ended. The folders on disk are made once in initTestCase and shared, while each test builds
// a form of its own. base_ has to be set before the first form is built, since the form takes it
// as a place.
bool MakeFolder(const QByteArray& path) {
    return ::mkdir(path.constData(), 0755) == 0;
}

// Looks only at rows already present and fetches nothing, so the parent must be listed first. An
// invalid parent searches the top level; no match gives an invalid index.
QModelIndex ChildByCaption(const QTreeView* tree, const QModelIndex& parent,
                           const QString& caption) {
    const QAbstractItemModel* model = tree->model();
    for (int row = 0; row < model->rowCount(parent); ++row)
        if (model->index(row, 0, parent).data().toString() == caption)
            return model->index(row, 0, parent);
    return {};
}

}  // namespace

// The tests share one folder tree, so a test that adds to it has to take the addition away again:
// other checks count on exactly three folders directly under the fixture.
class ChooserTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    // The path of dir_ as raw bytes, for mkdir and for the place; empty until initTestCase has
    // run.
    QByteArray base_;
    QStringList fieldSets_;  // every text the chooser put into the folder field

    // The order of the two places matters: "/" becomes row 0 and the fixture row 1, which
    // FixtureIndex relies on.
    std::unique_ptr<TForm2> NewChooser(QWidget* parent = nullptr) {
        auto form = std::make_unique<TForm2>(
            parent,
            QList<Place>{{"/", "/", Place::Kind::Drive}, {base_, "fixture", Place::Kind::Folder}});
        connect(form.get(), &TForm2::FolderChosen, this,
                [this](const QString& text) { fieldSets_ << text; });
        return form;
    }
    // The tree belongs to the form and the index to the tree's model, so both are of use only
    // while `form` lives.
    struct Chooser {
        std::unique_ptr<TForm2> form;
        QTreeView* tree;
        QModelIndex fixture;  // the node of the test's folder
    };
    Chooser NewChooserAtFixture() {
        auto form = NewChooser();
        QTreeView* tree = Tree(*form);
        const QModelIndex fixture = FixtureIndex(*form);
        // Moving the pointer leaves the form itself where it is, so the tree and the index taken
        // before stay good.
        return {std::move(form), tree, fixture};
    }
    // Needs no fetch: a newly built chooser already has its places listed under the top node.
    QModelIndex FixtureIndex(const TForm2& form) {
        const QTreeView* tree = Tree(form);
        return tree->model()->index(1, 0, tree->model()->index(0, 0));
    }

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        // Settings kept under XDG_CONFIG_HOME go into the temporary folder instead of the user's
        // own; set before any form exists.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir_.filePath("config")));
        base_ = QFile::encodeName(dir_.path());
        // mkdir makes no missing parents, so "one" has to come before "one/two".
        for (const char* name : {"one", "one/two", "three", "many"})
            QVERIFY(MakeFolder(base_ + '/' + name));
        // Enough rows for the tree to need scrolling, which stateKeptFromOneOpeningToTheNext
        // depends on.
        for (int i = 0; i < 60; ++i) QVERIFY(MakeFolder(base_ + "/many/f" + QByteArray::number(i)));
    }
    // Runs before each test and each data row, so that fieldSets_ holds only what that run chose.
    void init() { fieldSets_.clear(); }

    // The form is never shown here, so all of this has to be in place once the constructor is
    // done.
    void builtWithComputerExpandedAndSelected() {
        const auto form = NewChooser();
        const QTreeView* tree = Tree(*form);
        const QModelIndex computer = tree->model()->index(0, 0);
        QCOMPARE(computer.data().toString(), quarrow::ComputerCaption());
        QVERIFY(tree->isExpanded(computer));
        QCOMPARE(tree->model()->rowCount(computer), 2);
        QCOMPARE(form->SelectedPath(), quarrow::ComputerCaption());
        QCOMPARE(form->windowTitle(), QStringLiteral("Выбор директории..."));
        QCOMPARE(tree->indentation(), 19);
        QCOMPARE(tree->editTriggers(), QAbstractItemView::NoEditTriggers);
        QCOMPARE(form->focusWidget(), tree);
    }

    void placeAndAnchors_data() {
        QTest::addColumn<QSize>("grow");
        QTest::newRow("as first opened") << QSize(0, 0);
        QTest::newRow("wider and taller") << QSize(100, 50);
    }
    void placeAndAnchors() {
        QFETCH(QSize, grow);
        const auto form = NewChooser();
        QRect frame, tree, button;
        QSize client;
        ShowModalAndRun(*form, [&] {
            // Taken before the resize, so both data rows expect the same opening frame.
            frame = form->frameGeometry();
            form->resize(form->size() + grow);
            client = form->size();
            tree = Tree(*form)->geometry();
            button = OkButton(*form)->geometry();
        });
        QCOMPARE(frame, QRect(184, 151, 303, 326));
        // Laid out for a client area of 295 x 299; the frame decides the real one.
        const QSize delta = client - QSize(295, 299);
        // With a client area of 395 x 349, delta is 100 x 50 and the tree becomes 381 x 310 at the
        // same corner. The button keeps its place and size whatever delta is.
        QCOMPARE(tree, QRect(8, 8, 281 + delta.width(), 260 + delta.height()));
        QCOMPARE(button, QRect(8, 272, 281, 25));
    }

    void selectedPath_data() {
        QTest::addColumn<QStringList>("captions");  // from the top node down; empty: nothing
        QTest::addColumn<QString>("expected");
        const QString computer = quarrow::ComputerCaption();
        QTest::newRow("top node") << QStringList{computer} << computer;
        QTest::newRow("root") << QStringList{computer, "/"} << "/";
        QTest::newRow("place") << QStringList{computer, "fixture"} << dir_.path();
        QTest::newRow("folder at depth")
            << QStringList{computer, "fixture", "one", "two"} << dir_.path() + "/one/two";
        QTest::newRow("nothing selected") << QStringList{} << QString();
    }
    void selectedPath() {
        QFETCH(QStringList, captions);
        QFETCH(QString, expected);
        const auto form = NewChooser();
        QTreeView* tree = Tree(*form);
        QModelIndex node;
        // The first caption is looked up at the top level, as node is still invalid. After that
        // each parent is expanded and listed before its child is sought; the last node is only
        // found, not expanded.
        for (const QString& caption : captions) {
            if (node.isValid()) QVERIFY(ExpandListed(tree, node));
            node = ChildByCaption(tree, node, caption);
            QVERIFY2(node.isValid(), qPrintable(caption));
        }
        // clearSelection leaves the current index as it is, so this row tells apart a chooser that
        // goes by the selection from one that goes by the current node.
        if (node.isValid())
            tree->setCurrentIndex(node);
        else
            tree->selectionModel()->clearSelection();
        const int result = ShowModalAndRun(*form, [&] { OkButton(*form)->click(); });
        QCOMPARE(result, 1);
        // Exactly one text is expected even with nothing selected: the list then holds one empty
        // string, which is not the same as an empty list.
        QCOMPARE(fieldSets_, QStringList{expected});
    }

    void okKeys_data() {
        QTest::addColumn<bool>("onButton");
        QTest::addColumn<int>("key");
        QTest::newRow("Return on the tree") << false << int(Qt::Key_Return);
        QTest::newRow("Enter on the tree") << false << int(Qt::Key_Enter);
        QTest::newRow("Return on the button") << true << int(Qt::Key_Return);
        QTest::newRow("Space on the button") << true << int(Qt::Key_Space);
    }
    void okKeys() {
        QFETCH(bool, onButton);
        QFETCH(int, key);
        const auto form = NewChooser();
        // The cast gives both branches a common type; a button pointer and a tree pointer have
        // none of their own.
        QWidget* target = onButton ? static_cast<QWidget*>(OkButton(*form)) : Tree(*form);
        const int result = ShowModalAndRun(*form, [&] {
            target->setFocus();
            QTest::keyClick(target, Qt::Key(key));
        });
        QCOMPARE(result, 1);
        // Nothing was selected by the test, so the text is that of the top node, selected since
        // the form was built.
        QCOMPARE(fieldSets_, QStringList{quarrow::ComputerCaption()});
        QVERIFY(!form->isVisible());
    }

    void enterAtOnceOnFirstOpening() {
        const auto form = NewChooser();
        const int result = ShowModalAndRun(*form, [&] {
            // A failed check leaves only the lambda. The helper then closes the form, and the
            // result below is no longer 1.
            QCOMPARE(form->focusWidget(), Tree(*form));
            QTest::keyClick(form->focusWidget(), Qt::Key_Return);
        });
        QCOMPARE(result, 1);
        QCOMPARE(fieldSets_, QStringList{quarrow::ComputerCaption()});
    }

    void closingChangesNothing() {
        const auto form = NewChooser();
        const int result = ShowModalAndRun(*form, [&] { form->close(); });
        // Closing gives 2 where OK gives 1, so a caller can tell them apart without looking at the
        // text.
        QCOMPARE(result, 2);
        QVERIFY(fieldSets_.isEmpty());
        QVERIFY(!form->isVisible());
    }

    void escapeLeavesItOpen() {
        const auto form = NewChooser();
        bool stayedOpen = false;
        const int result = ShowModalAndRun(*form, [&] {
            QTest::keyClick(Tree(*form), Qt::Key_Escape);
            QTest::keyClick(OkButton(*form), Qt::Key_Escape);
            QTest::keyClick(form.get(), Qt::Key_Escape);
            // Lets anything the keys may have queued, such as a delayed close, take effect before
            // visibility is read.
            QCoreApplication::processEvents();
            stayedOpen = form->isVisible();
        });
        QVERIFY(stayedOpen);
        QCOMPARE(result, 2);  // closed by the helper afterwards
        QVERIFY(fieldSets_.isEmpty());
    }

    void opensAtItsOwnPlaceNotCentred() {
        QWidget mainWindow;
        // Placed well away from the expected corner: a form centred on this window would have its
        // middle near 850, 650.
        mainWindow.setGeometry(500, 400, 700, 500);
        mainWindow.show();
        // Declared after its parent so that it goes first; otherwise the parent would delete the
        // form and the unique_ptr would delete it again.
        const auto form = NewChooser(&mainWindow);
        QPoint shownAt;
        ShowModalAndRun(*form, [&] { shownAt = form->pos(); });
        QCOMPARE(shownAt, QPoint(184, 151));
    }

    void rightClickLeavesTheSelection() {
        // Named one by one: not every compiler lets a lambda capture a structured binding.
        const Chooser chooser = NewChooserAtFixture();
        const auto& form = chooser.form;
        QTreeView* const tree = chooser.tree;
        const QModelIndex fixture = chooser.fixture;
        QVERIFY(ExpandListed(tree, fixture));
        tree->setCurrentIndex(ChildByCaption(tree, fixture, "one"));
        const int result = ShowModalAndRun(*form, [&] {
            // visualRect is in the viewport's coordinates, hence the click goes to the viewport
            // and not to the tree. Return then reveals which folder is still selected.
            const QRect other = tree->visualRect(ChildByCaption(tree, fixture, "three"));
            QTest::mouseClick(tree->viewport(), Qt::RightButton, {}, other.center());
            QTest::keyClick(tree, Qt::Key_Return);
        });
        QCOMPARE(result, 1);
        QCOMPARE(fieldSets_, QStringList{dir_.path() + "/one"});
    }

    void stateKeptFromOneOpeningToTheNext() {
        const Chooser chooser = NewChooserAtFixture();
        const auto& form = chooser.form;
        QTreeView* const tree = chooser.tree;
        const QModelIndex fixture = chooser.fixture;
        ShowModalAndRun(*form, [&] {
            QVERIFY(ExpandListed(tree, fixture));
            const QModelIndex many = ChildByCaption(tree, fixture, "many");
            QVERIFY(ExpandListed(tree, many));
            tree->setCurrentIndex(ChildByCaption(tree, many, "f3"));
            // Comes after setCurrentIndex, which scrolls by itself to bring the node into view.
            tree->verticalScrollBar()->setValue(tree->verticalScrollBar()->maximum() / 2);
            form->move(300, 250);
            form->resize(400, 420);
            OkButton(*form)->setFocus();
            form->close();
        });
        // Read after closing, since the resize that followed the scrolling may have changed the
        // range and with it the value.
        const int scrolled = tree->verticalScrollBar()->value();
        QVERIFY(scrolled > 0);

        QPoint pos;
        QSize size;
        QWidget* focused = nullptr;
        // Starts at a value no scroll bar here can give, so the comparison fails if the lambda
        // stops early.
        int scroll = -1;
        bool expanded = false;
        const int result = ShowModalAndRun(*form, [&] {
            pos = form->pos();
            size = form->size();
            focused = form->focusWidget();
            scroll = tree->verticalScrollBar()->value();
            expanded = tree->isExpanded(ChildByCaption(tree, fixture, "many"));
            // Focus was left on the button, so Space presses it; the text that comes out shows
            // that the selection of "f3" was kept too.
            QTest::keyClick(form->focusWidget(), Qt::Key_Space);
        });
        QCOMPARE(pos, QPoint(300, 250));
        QCOMPARE(size, QSize(400, 420));
        QCOMPARE(focused, OkButton(*form));
        QCOMPARE(scroll, scrolled);
        QVERIFY(expanded);
        QCOMPARE(result, 1);
        QCOMPARE(fieldSets_, QStringList{dir_.path() + "/many/f3"});
    }

    void expandingListsOnceOnly() {
        const auto [form, tree, fixture] = NewChooserAtFixture();
        QCOMPARE(tree->model()->rowCount(fixture), 0);
        QVERIFY(ExpandListed(tree, fixture));
        QCOMPARE(tree->model()->rowCount(fixture), 3);
        // Taken away again ahead of the checks, because a failed check returns at once and would
        // leave a fourth folder to later tests.
        QVERIFY(MakeFolder(base_ + "/new"));
        tree->collapse(fixture);
        tree->expand(fixture);
        ::rmdir((base_ + "/new").constData());
        QCOMPARE(tree->model()->rowCount(fixture), 3);
        QVERIFY(!ChildByCaption(tree, fixture, "new").isValid());
    }

    void selectionShownOnlyWhileTreeHasFocus() {
        const auto form = NewChooser();
        QTreeView* tree = Tree(*form);
        const QColor background = tree->palette().color(QPalette::Active, QPalette::Base);
        // Samples the current row one pixel in from its top right corner, clear of icon and
        // caption, so the colour is that of the row's background.
        const auto selectedColour = [&] {
            const QRect row = tree->visualRect(tree->currentIndex());
            return tree->viewport()->grab().toImage().pixelColor(row.right() - 1, row.top() + 1);
        };
        QColor withFocus, withoutFocus;
        ShowModalAndRun(*form, [&] {
            // Focus counts for painting only in an active window; without this wait both samples
            // could look unfocused.
            QVERIFY(QTest::qWaitForWindowActive(form.get()));
            tree->setFocus();
            withFocus = selectedColour();
            OkButton(*form)->setFocus();
            withoutFocus = selectedColour();
        });
        QVERIFY(withFocus != background);
        QCOMPARE(withoutFocus, background);
    }

    void selectedFolderShowsOpenIcon() {
        const auto [form, tree, fixture] = NewChooserAtFixture();
        QVERIFY(ExpandListed(tree, fixture));
        const QModelIndex one = ChildByCaption(tree, fixture, "one");
        const QModelIndex three = ChildByCaption(tree, fixture, "three");
        // Copies of one QIcon share their cache key, so equal keys mean the same icon and no
        // pixels need comparing.
        const auto iconKey = [](const QModelIndex& index) {
            return index.data(Qt::DecorationRole).value<QIcon>().cacheKey();
        };
        QCOMPARE(iconKey(one), iconKey(three));
        tree->setCurrentIndex(one);
        QVERIFY(iconKey(one) != iconKey(three));
        tree->setCurrentIndex(three);
        // "many" was never selected, so it stands for the closed icon that "one" must have gone
        // back to.
        QCOMPARE(iconKey(one), iconKey(ChildByCaption(tree, fixture, "many")));
    }
};

// Supplies main with a QApplication. The .moc include after it is needed because the Q_OBJECT
// class is declared in a .cpp file.
QTEST_MAIN(ChooserTest)
#include "tst_chooser.moc"
