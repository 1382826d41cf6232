// The chooser together with the main window: a running search, the next search.
#include <unistd.h>

#include <QAbstractItemView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <functional>
#include <utility>

#include "ChooserControls.h"
#include "WindowFixture.h"

using quarrow::Place;

namespace {

// Runs `action` once, from the event loop, after `window` has been shown.
class WhenShown : public QObject {
public:
    WhenShown(QWidget& window, std::function<void()> action) : action_(std::move(action)) {
        window.installEventFilter(this);
    }
    bool Waiting() const { return bool(action_); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && action_) {
            watched->removeEventFilter(this);
            QTimer::singleShot(0, this, [this] { std::exchange(action_, nullptr)(); });
        }
        return false;
    }

private:
    std::function<void()> action_;
};

}  // namespace

class ChooserSearchTest : public WindowTest {
    Q_OBJECT

private:
    QString tree_;

    // Starts the main window and a chooser whose only place is the fixture tree.
    void Start() {
        fixture_->Start();
        Form2 = new TForm2(Form1, {{QFile::encodeName(tree_), "fixture", Place::Kind::Folder}});
        // As the folder button does before it opens the chooser.
        QObject::connect(Form2, &TForm2::FolderChosen, Form1, &TForm1::SetFolderField,
                         Qt::UniqueConnection);
        fixture_->ShowActive();
    }
    // Selects the folder of the fixture tree with this caption.
    void Choose(const QString& caption) {
        QTreeView* tree = Tree(*Form2);
        const QModelIndex fixture = tree->model()->index(0, 0, tree->model()->index(0, 0));
        QVERIFY(ExpandListed(tree, fixture));
        const QModelIndexList found =
            tree->model()->match(tree->model()->index(0, 0, fixture), Qt::DisplayRole, caption);
        QVERIFY2(!found.isEmpty(), qPrintable(caption));
        tree->setCurrentIndex(found.first());
    }
    template <class Control>
    Control* Find(const char* name) {
        return fixture_->Find<Control>(name);
    }

private slots:
    void cleanup() {
        delete Form2;
        Form2 = nullptr;
        fixture_.reset();
    }

    void chooserHoldsARunningSearchAndTheNextUsesTheChoice() {
        std::vector<std::string> paths{"slow/", "chosen/", "chosen/x-chosen"};
        for (int i = 0; i < 3000; ++i) paths.push_back("slow/x" + std::to_string(i));
        tree_ = fixture_->MakeTree(paths);
        Start();
        Form1->SetFolderField(tree_ + "/slow");

        bool held = false;
        bool modal = false;
        QTimer::singleShot(0, Form1, [&] {
            // Runs from inside the search's event pump.
            QTimer::singleShot(0, Form2, [&] {
                modal = QApplication::activeModalWidget() == Form2;
                const int found = Find<QAbstractItemView>("ListBox1")->model()->rowCount();
                QCoreApplication::processEvents();
                held = Find<QAbstractItemView>("ListBox1")->model()->rowCount() == found &&
                       found < 3000;
                Choose("chosen");
                OkButton(*Form2)->click();
                if (Form2->isVisible()) Form2->close();  // no hang when Ok failed
            });
            Find<QToolButton>("SpeedButton1")->click();
        });
        Find<QLineEdit>("Edit1")->setText("x");  // the search runs inside this call

        QVERIFY(modal);
        QVERIFY(held);
        QVERIFY(!Form2->isVisible());
        QCOMPARE(Find<QLineEdit>("Edit2")->text(), tree_ + "/chosen");
        const QStringList firstSearch = Entries(Find<QAbstractItemView>("ListBox1"));
        QCOMPARE(firstSearch.size(), 3000);  // finished in the folder it started in
        QVERIFY(!firstSearch.contains("x-chosen"));
        QCOMPARE(Find<QLabel>("Label4")->text(), QString());

        Find<QLineEdit>("Edit1")->setText("x-");
        QCOMPARE(Entries(Find<QAbstractItemView>("ListBox1")), QStringList{"x-chosen"});
        QVERIFY(fixture_->errors.isEmpty());
    }

    void okReplacesATypedFolderAndStartsNoSearch() {
        tree_ = fixture_->MakeTree({"chosen/", "x-here"});
        Start();
        auto* folder = Find<QLineEdit>("Edit2");
        folder->setText(tree_);
        Find<QLineEdit>("Edit1")->setText("x-");
        const QStringList results = Entries(Find<QAbstractItemView>("ListBox1"));
        QCOMPARE(results, QStringList{"x-here"});
        QTest::keyClicks(folder, "/chosen");  // the chooser does not follow the field

        QTimer::singleShot(0, Form2, [] {
            QTest::keyClick(Tree(*Form2), Qt::Key_Return);
            if (Form2->isVisible()) Form2->close();  // no hang when Enter failed
        });
        Find<QToolButton>("SpeedButton1")->click();
        QCOMPARE(folder->text(), quarrow::ComputerCaption());
        QCOMPARE(Entries(Find<QAbstractItemView>("ListBox1")), results);
    }

    void choosingTheFolderTheFieldHoldsChangesNothing() {
        tree_ = fixture_->MakeTree({"chosen/"});
        Start();
        auto* folder = Find<QLineEdit>("Edit2");
        folder->setText(tree_ + "/chosen");
        folder->setCursorPosition(3);
        Choose("chosen");
        QSignalSpy changes(folder, &QLineEdit::textChanged);
        OkButton(*Form2)->click();
        QCOMPARE(changes.count(), 0);
        QCOMPARE(folder->cursorPosition(), 3);
    }

    // The folder button takes no focus; its keys open the chooser from the
    // keyboard, the same way as a click.
    void keysOpenTheChooser_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QKeySequence>("keys");
        const QKeySequence ctrlO(Qt::CTRL | Qt::Key_O);
        QTest::newRow("Ctrl+O in the name field") << "Edit1" << ctrlO;
        QTest::newRow("Ctrl+O in the extension field") << "Edit3" << ctrlO;
        QTest::newRow("Ctrl+O in the results list") << "ListBox1" << ctrlO;
        QTest::newRow("Ctrl+O on an option") << "CheckBox2" << ctrlO;
        QTest::newRow("Ctrl+O in the folder field") << "Edit2" << ctrlO;
        QTest::newRow("Alt+Down in the folder field")
            << "Edit2" << QKeySequence(Qt::ALT | Qt::Key_Down);
    }
    void keysOpenTheChooser() {
        QFETCH(QString, control);
        QFETCH(QKeySequence, keys);
        tree_ = fixture_->MakeTree({"chosen/"});
        fixture_->Start();
        Form2 = new TForm2(Form1, {{QFile::encodeName(tree_), "fixture", Place::Kind::Folder}});
        fixture_->ShowActive();
        auto* target = Find<QWidget>(qPrintable(control));
        target->setFocus();
        QTRY_VERIFY(target->hasFocus());

        // Once the chooser is up, inside its own event loop: choose and leave.
        bool modal = false;
        WhenShown whenShown(*Form2, [&] {
            modal = QApplication::activeModalWidget() == Form2;
            Choose("chosen");
            OkButton(*Form2)->click();
            if (Form2->isVisible()) Form2->close();  // no hang when Ok failed
        });
        QTest::keySequence(target, keys);
        QTRY_VERIFY(!whenShown.Waiting());
        QVERIFY(modal);
        QVERIFY(!Form2->isVisible());
        // The click's handler hands the choice to the folder field.
        QCOMPARE(Find<QLineEdit>("Edit2")->text(), tree_ + "/chosen");
    }

    void folderNamedByInvalidUtf8IsSearched() {
        tree_ = fixture_->MakeTree({"caf\xe9/", "caf\xe9/x-inside", "x-outside"});
        const QByteArray folder = QFile::encodeName(tree_) + "/caf\xe9";
        // QTemporaryDir cannot remove a name that does not decode.
        const auto removeFolder = qScopeGuard([&] {
            ::unlink((folder + "/x-inside").constData());
            ::rmdir(folder.constData());
        });
        Start();
        Choose(QFile::decodeName("caf\xe9"));
        OkButton(*Form2)->click();
        Find<QLineEdit>("Edit1")->setText("x-");
        QCOMPARE(Entries(Find<QAbstractItemView>("ListBox1")), QStringList{"x-inside"});
    }
};

QTEST_MAIN(ChooserSearchTest)
#include "tst_chooser_search.moc"
