// The chooser's tree while its folders are slow to read, through a reader
// that holds them: the window's thread goes on meanwhile, collapsing or
// closing drops what is awaited, a folder that does not answer says so, a
// stuck folder expanded again is not read twice, and a model gone first
// hears nothing.
#include <QTest>
#include <QTreeView>

#include "ChooserControls.h"
#include "FolderTreeModel.h"
#include "HelperPool.h"
#include "Seams.h"
#include "TempTree.h"

using quarrow::FolderTreeModel;
using quarrow::HelperPool;
using quarrow::Place;
using namespace std::chrono_literals;

namespace {

// Runs FolderTreeModel, bare or inside TForm2, against a reader that can be stopped in the middle
// of a read. A test expands or fetches a node, waits until the reader is holding, acts while the
// read is stuck, then releases it and runs events until the listing has settled. ReadsOf
// afterwards tells how often a folder was really read. Each test declares its Slow first, so that
// model and form are gone before the reader and the pool they use.
constexpr int kListingWait = 30'000;

// Takes the rows as they are now, including the one that says a listing is being read.
QStringList Captions(const QAbstractItemModel& model, const QModelIndex& parent) {
    QStringList captions;
    for (int row = 0; row < model.rowCount(parent); ++row)
        captions << model.index(row, 0, parent).data().toString();
    return captions;
}

// Three places, each with two folders; reads of "held" wait until released.
// The helpers are one, so that a second read waits behind the first.
struct Slow {
    Slow() {
        for (const char* dir : {"held/a", "held/b", "quick/c", "later/d"}) tree.Dir(dir);
        // Matches the one full path, so "held/a" and the other places are read without waiting.
        // Set before any listing is asked for.
        reader.hold = [this](const std::string& path) { return path == tree.Path("held"); };
    }
    // No helper may be left in the reader when it goes.
    ~Slow() {
        // Must come before the wait: a helper held in the reader would otherwise never finish, and
        // the wait would run out.
        reader.Release();
        if (!QTest::qWaitFor([] { return HelperPool::TasksUnderWay() == 0; }, kListingWait))
            qFatal("a helper is still held in the reader");
    }
    // The reader's hold function keeps `this`, so a copy's reader would go on asking the original.
    Slow(const Slow&) = delete;
    Slow& operator=(const Slow&) = delete;

    // The hour by default keeps the "does not answer" caption out of a test; 0ms brings it on at
    // once. The setup points at this object's reader and must not be used after it is gone.
    quarrow::FolderLister::Setup Listing(std::chrono::milliseconds answerWithin = 1h) {
        quarrow::FolderLister::Setup setup;
        setup.pool = pool;
        setup.reader = &reader;
        setup.answerWithin = answerWithin;
        return setup;
    }
    // The order fixes the rows used with PlaceNode: 0 is held, 1 quick, 2 later.
    QList<Place> Places() const {
        QList<Place> places;
        for (const char* name : {"held", "quick", "later"})
            places.append({QByteArray::fromStdString(tree.Path(name)), name, Place::Kind::Folder});
        return places;
    }
    // Compares whole paths, so reading a folder inside "held" would not count as reading "held".
    int ReadsOf(const char* name) {
        const auto folders = reader.Folders();
        return int(std::count(folders.begin(), folders.end(), tree.Path(name)));
    }

    const TempTree tree;
    quarrow::testing::HeldReader reader;  // made on the window's thread, which it never holds
    std::shared_ptr<HelperPool> pool = std::make_shared<HelperPool>(HelperPool::Setup{1, 0, 5s});
};

// Only waits; the node must have been fetched or expanded before, or canFetchMore stays true until
// the time is up. Both conditions are needed, as a dropped listing is no longer awaited but can be
// fetched again.
bool Listed(const FolderTreeModel& model, const QModelIndex& node) {
    return QTest::qWaitFor([&] { return !model.canFetchMore(node) && !model.Awaits(node); },
                           kListingWait);
}

// A bare model needs fetchMore(ComputerIndex()) first, or there are no rows to find; TForm2 has
// done that by itself.
QModelIndex PlaceNode(const FolderTreeModel& model, int row) {
    return model.index(row, 0, model.ComputerIndex());
}

}  // namespace

// HelperPool::TasksUnderWay is asked of no particular pool, so a task left over from one test
// would show in the next; the destructor of Slow waits for zero to prevent that.
class ChooserSlowTest : public QObject {
    Q_OBJECT

private slots:
    void theWindowsThreadGoesOnWhileAListingIsHeld() {
        Slow slow;
        FolderTreeModel model(QStringLiteral("Computer"), slow.Places(), slow.Listing());
        model.fetchMore(model.ComputerIndex());
        const QModelIndex held = PlaceNode(model, 0);
        model.fetchMore(held);
        // From here on the one helper is inside the reader, so what follows is seen with the read
        // truly under way.
        QTRY_COMPARE(slow.reader.Holding(), 1);
        // Shown by the window's thread while the read is held.
        QTRY_COMPARE(Captions(model, held), QStringList{"читается…"});
        // The row that stands in for the listing is no folder: it cannot be selected, has no path
        // and no expand button.
        const QModelIndex reading = model.index(0, 0, held);
        QCOMPARE(model.flags(reading), Qt::NoItemFlags);
        QCOMPARE(model.PathOf(reading), QString());
        QVERIFY(!model.hasChildren(reading));
        QVERIFY(model.hasChildren(held));
        QVERIFY(model.Awaits(held));
        slow.reader.Release();
        QVERIFY(Listed(model, held));
        QCOMPARE(Captions(model, held), (QStringList{"a", "b"}));
        QVERIFY(!slow.reader.HeldOnWalkThread());
    }

    void collapsingDropsTheListing_data() {
        QTest::addColumn<bool>("underWay");
        QTest::newRow("queued behind another read") << false;
        QTest::newRow("under way") << true;
    }
    void collapsingDropsTheListing() {
        QFETCH(bool, underWay);
        Slow slow;
        TForm2 form(nullptr, slow.Places(), slow.Listing());
        QTreeView* tree = Tree(form);
        auto& model = *qobject_cast<FolderTreeModel*>(tree->model());
        const QModelIndex held = PlaceNode(model, 0);
        const QModelIndex quick = PlaceNode(model, 1);
        tree->expand(held);
        QTRY_COMPARE(slow.reader.Holding(), 1);
        // With the one helper stuck on "held", this listing can only queue. In the other data row
        // "quick" is never expanded at all.
        if (!underWay) tree->expand(quick);
        const QModelIndex dropped = underWay ? held : quick;
        // The single row is the "being read" one, which shows that the expansion took effect
        // before it is undone.
        QTRY_COMPARE(model.rowCount(dropped), 1);
        tree->collapse(dropped);
        // Collapsing puts the node back to its unfetched state: no rows, an expand button, and
        // free to be fetched again.
        QCOMPARE(model.rowCount(dropped), 0);
        QVERIFY(model.canFetchMore(dropped));
        QVERIFY(model.hasChildren(dropped));
        QVERIFY(!model.Awaits(dropped));
        slow.reader.Release();
        // Read after whatever was queued before it on the one helper.
        const QModelIndex later = PlaceNode(model, 2);
        // Once this listing is in, the helper is past all earlier work, so a result wrongly
        // delivered to the dropped node would have shown by now.
        model.fetchMore(later);
        QVERIFY(Listed(model, later));
        QCOMPARE(model.rowCount(dropped), 0);
        QVERIFY(model.canFetchMore(dropped));
        // Holds in both rows: the queued read was dropped before it began, or was never asked for.
        QCOMPARE(slow.ReadsOf("quick"), 0);
        QCOMPARE(slow.ReadsOf("held"), 1);
    }

    void aFolderThatDoesNotAnswerSaysSoAndFillsInLater() {
        Slow slow;
        FolderTreeModel model(QStringLiteral("Computer"), slow.Places(), slow.Listing(0ms));
        model.fetchMore(model.ComputerIndex());
        const QModelIndex held = PlaceNode(model, 0);
        model.fetchMore(held);
        // Only the caption changes; the path checked below stays that of the folder, without the
        // added words.
        QTRY_COMPARE(held.data().toString(), QStringLiteral("held (не отвечает)"));
        QVERIFY(model.hasChildren(held));
        QCOMPARE(Captions(model, held), QStringList{"читается…"});
        QCOMPARE(model.PathOf(held), QString::fromStdString(slow.tree.Path("held")));
        slow.reader.Release();
        QVERIFY(Listed(model, held));
        QCOMPARE(held.data().toString(), QStringLiteral("held"));
        QCOMPARE(Captions(model, held), (QStringList{"a", "b"}));
    }

    void aStuckFolderExpandedAgainIsNotReadTwice() {
        Slow slow;
        TForm2 form(nullptr, slow.Places(), slow.Listing(0ms));
        QTreeView* tree = Tree(form);
        auto& model = *qobject_cast<FolderTreeModel*>(tree->model());
        const QModelIndex held = PlaceNode(model, 0);
        tree->expand(held);
        QTRY_COMPARE(held.data().toString(), QStringLiteral("held (не отвечает)"));
        tree->collapse(held);
        // The notice belongs to the wait, so it goes when the wait is dropped, though the helper
        // is still stuck.
        QCOMPARE(held.data().toString(), QStringLiteral("held"));
        QVERIFY(model.hasChildren(held));
        tree->expand(held);
        QTRY_COMPARE(held.data().toString(), QStringLiteral("held (не отвечает)"));
        slow.reader.Release();
        QVERIFY(Listed(model, held));
        QCOMPARE(Captions(model, held), (QStringList{"a", "b"}));
        // A second read, had one been queued, would have run by the time no task is left, so the
        // count below is final.
        QTRY_COMPARE(HelperPool::TasksUnderWay(), 0);
        QCOMPARE(slow.ReadsOf("held"), 1);
    }

    // Shown again, it asks again for what it dropped, and joins the read
    // it let go.
    void closingDropsWhatTheChooserAwaits() {
        Slow slow;
        TForm2 form(nullptr, slow.Places(), slow.Listing());
        QTreeView* tree = Tree(form);
        auto& model = *qobject_cast<FolderTreeModel*>(tree->model());
        const QModelIndex held = PlaceNode(model, 0);
        ShowModalAndRun(form, [&] {
            tree->expand(held);
            QTRY_COMPARE(slow.reader.Holding(), 1);
            form.close();
        });
        QVERIFY(!model.Awaits(held));
        QVERIFY(model.canFetchMore(held));
        QCOMPARE(model.rowCount(held), 0);
        // The view keeps the node expanded although its rows are gone, and so the next opening has
        // a listing to ask for.
        QVERIFY(tree->isExpanded(held));
        bool awaited = false;
        ShowModalAndRun(form, [&] {
            // Noted before the release, as the listing could be complete soon after it.
            awaited = model.Awaits(held);
            slow.reader.Release();
            QVERIFY(Listed(model, held));
        });
        QVERIFY(awaited);
        QCOMPARE(Captions(model, held), (QStringList{"a", "b"}));
        QCOMPARE(slow.ReadsOf("held"), 1);
    }

    void aModelGoneBeforeItsListingHearsNothing() {
        Slow slow;
        auto model = std::make_unique<FolderTreeModel>(QStringLiteral("Computer"), slow.Places(),
                                                       slow.Listing());
        model->fetchMore(model->ComputerIndex());
        model->fetchMore(PlaceNode(*model, 0));
        QTRY_COMPARE(slow.reader.Holding(), 1);
        // The model goes while the helper is still inside the reader, so the read ends with nobody
        // to report to.
        model.reset();
        slow.reader.Release();
        QTRY_COMPARE(HelperPool::TasksUnderWay(), 0);
        // Delivers anything the finished task may have queued for this thread. There is nothing
        // left to compare: the test passes if this goes by without a crash.
        QCoreApplication::processEvents();
    }
};

QTEST_MAIN(ChooserSlowTest)
#include "tst_chooser_slow.moc"
