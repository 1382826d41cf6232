// The results list behind ListBox1.
#include <QSignalSpy>
#include <QTest>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ByteBlocks.h"

#include "Pixels.h"
#include "ResultsModel.h"
#include "ResultsView.h"

using quarrow::BlockPool;
using quarrow::ByteBlocks;
using quarrow::KeptPiece;
using quarrow::ResultsModel;

namespace {

// Reads a row the way a view does. Missing data also turns into an empty string here, so a test
// for a missing row has to ask the variant itself whether it is valid.
QString Shown(const ResultsModel& model, int row, int role = Qt::DisplayRole) {
    return model.index(row).data(role).toString();
}

// Goes by bytes and length, so names that are not valid UTF-8 pass unchanged.
std::string Bytes(const QByteArray& bytes) {
    return bytes.toStdString();
}

// Stands for a big folder's listing, which keeps its names counted in
// blocks of its own; `spread` bytes between two names make them fall into
// blocks apart.
class Listing {
public:
    explicit Listing(std::size_t spread = 0) : spread_(spread) {}
    ByteBlocks::Ref Keep(std::string_view name) {
        // The filler goes in before each name. With the default spread of 0 it is skipped, and the
        // names follow one another directly.
        if (spread_ > 0) store.Append(std::string(spread_, '-'));
        return store.AppendCounted(name);
    }
    // As the walk offers it: good for the one call it is offered to.
    KeptPiece Kept(ByteBlocks::Ref ref) const { return store.Kept(ref); }
    // Public because tests clear the store and look at its blocks directly.
    ByteBlocks store;

private:
    std::size_t spread_;
};

// The model's rows are what was added, row by row.
void ExpectRows(const ResultsModel& model, const QByteArrayList& folders,
                const QByteArrayList& names) {
    // A failed check returns from this helper only, not from the test that called it, so callers
    // do nothing more after it.
    QCOMPARE(model.rowCount(), static_cast<int>(names.size()));
    for (int i = 0; i < model.rowCount(); ++i) {
        // Folder plus name is the whole path only while no folder ends in two slashes; none of the
        // callers passes such a folder.
        if (model.NameAt(i) != Bytes(names[i]) || model.FolderAt(i) != Bytes(folders[i]) ||
            model.PathAt(i) != folders[i] + names[i])
            QFAIL(qPrintable(
                QString("row %1: %2").arg(i).arg(QString::fromStdString(model.NameAt(i)))));
    }
}

}  // namespace

class ResultsModelTest : public QObject {
    Q_OBJECT
private slots:
    void viewLearnsOfRowsAtFlush();
    void clearEmptiesEverything();
    void namesAndFoldersAcrossBlocksStayWhole();
    void displayShowsNamesAsTheyCannotPoseAsOthers_data();
    void displayShowsNamesAsTheyCannotPoseAsOthers();
    void viewKeepsFixedRowHeightAndRenders();
    void rowGivesItsFullPath();
    void rowsFoldersAndPathsOverATable_data();
    void rowsFoldersAndPathsOverATable();
    void rowsIntoAListingOutliveWhatBecomesOfIt_data();
    void rowsIntoAListingOutliveWhatBecomesOfIt();
    void blocksAreReusedAndGivenBackAfterABigList();
};

void ResultsModelTest::viewLearnsOfRowsAtFlush() {
    ResultsModel model;
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    model.Add("/a/", "one");
    model.Add("/a/", "");
    model.Add("/b/", "three");
    // Added rows wait until Flush, and until then the row count does not include them.
    QCOMPARE(model.rowCount(), 0);
    model.Flush();
    QCOMPARE(model.rowCount(), 3);
    // Three rows arrive under a single insert signal. A view is told once for each batch, not once
    // for each row.
    QCOMPARE(inserted.count(), 1);
    // With nothing waiting, Flush must stay silent: an insert signal without new rows would
    // mislead a view.
    model.Flush();
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(Shown(model, 0), QString("one"));
    // An empty name is still a row of its own and keeps its folder.
    QCOMPARE(Shown(model, 1), QString());
    QCOMPARE(model.FolderAt(2), std::string_view("/b/"));
    QCOMPARE(model.NameAt(2), std::string_view("three"));
    QCOMPARE(model.FolderAt(1), std::string_view("/a/"));
    // Rows 0 to 2 exist, so 3 is the first one past the end and must give no data at all.
    QVERIFY(!model.index(3).data().isValid());
}

void ResultsModelTest::clearEmptiesEverything() {
    ResultsModel model;
    model.Add("/", "x");
    model.Flush();
    model.Add("/", "y");
    // At this point "x" is already shown and "y" still waits, and both must go. If "y" were kept,
    // the next Flush would put it at row 0, where "z" is expected.
    model.Clear();
    QCOMPARE(model.rowCount(), 0);
    model.Add("/z/", "z");
    model.Flush();
    QCOMPARE(Shown(model, 0), QString("z"));
    QCOMPARE(model.FolderAt(0), std::string_view("/z/"));
}

// Names and folders are stored in blocks of a megabyte, each folder once for
// its names: names that straddle a block's end, one larger than a block, an
// empty first name and folders that come back must all come back whole.
void ResultsModelTest::namesAndFoldersAcrossBlocksStayWhole() {
    ResultsModel model;
    std::vector<std::pair<std::string, std::string>> rows{{"/first/", ""}};
    for (int i = 0; i < 30000; ++i) {
        // The folder changes every 7 rows and goes through 5 of them, so "/folder0/" is back at
        // row 35 of the loop, after four others.
        const std::string folder = "/folder" + std::to_string(i / 7 % 5) + "/";
        // Lengths run from 37 to 86 bytes, 61.5 on average, which makes about 1.8 million bytes
        // for 30000 names: more than one block of a megabyte. The letter changes with each row, so
        // neighbours share no beginning.
        rows.emplace_back(folder, std::string(37 + i % 50, char('a' + i % 26)));
    }
    // This name takes 3 MiB, more than any block of a megabyte. The row after it has a folder of
    // over 2 MiB and shows that storing goes on properly behind the long name.
    rows.emplace_back("/long/", std::string(3 << 20, 'L'));
    rows.emplace_back(std::string(2 << 20, 'F') + "/", "after the long one");
    for (const auto& [folder, name] : rows) model.Add(folder, name);
    model.Flush();
    QCOMPARE(model.rowCount(), static_cast<int>(rows.size()));
    for (int i = 0; i < model.rowCount(); ++i) {
        const auto& [folder, name] = rows[static_cast<std::size_t>(i)];
        if (model.NameAt(i) != name || model.FolderAt(i) != folder)
            QFAIL(qPrintable(QString::number(i)));
    }
}

void ResultsModelTest::displayShowsNamesAsTheyCannotPoseAsOthers_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");
    QTest::newRow("ascii") << QByteArray("report.doc") << "report.doc";
    QTest::newRow("cyrillic") << QByteArray("отчёт") << "отчёт";
    // The literal is split because a hex escape takes in all hex digits that follow: "\xffb" would
    // be read as one number, with the "b" as its last digit.
    QTest::newRow("invalid byte") << QByteArray(
                                         "a\xff"
                                         "b")
                                  << "a\uFFFDb";
    // 0xD0 opens a sequence of two bytes whose second one is absent, which gives one replacement
    // character.
    QTest::newRow("truncated sequence") << QByteArray("x\xd0") << "x\uFFFD";
    QTest::newRow("markup stays text") << QByteArray("<b>bold</b>") << "<b>bold</b>";
    // Control characters appear as the Unicode picture at 0x2400 plus their code: line feed 0x0A
    // becomes U+240A, tab 0x09 becomes U+2409 and escape 0x1B becomes U+241B. Delete, 0x7F, lies
    // outside that run and has U+2421.
    QTest::newRow("line feed") << QByteArray("Q\nreport") << "Q\u240Areport";
    QTest::newRow("tab and escape") << QByteArray("a\tb\x1b") << "a\u2409b\u241B";
    QTest::newRow("delete") << QByteArray("a\x7f") << "a\u2421";
    // Drawn as it is, the override would turn the rest around, and the name would look like
    // "evilexe.txt". Invisible formatting characters are therefore spelled out as their
    // abbreviation between angle quotes.
    QTest::newRow("right-to-left override")
        << QByteArray("evil\u202Etxt.exe") << "evil\u2039RLO\u203Atxt.exe";
    QTest::newRow("isolate") << QByteArray("a\u2067b\u2069") << "a\u2039RLI\u203Ab\u2039PDI\u203A";
    // The line separator is shown as the newline symbol U+2424, not as an abbreviation.
    QTest::newRow("line separator") << QByteArray("a\u2028b") << "a\u2424b";
    QTest::newRow("zero-width space")
        << QByteArray("zero\u200Bwidth.txt") << "zero\u2039ZWSP\u203Awidth.txt";
    QTest::newRow("soft hyphen") << QByteArray("in\u00ADvoice") << "in\u2039SHY\u203Avoice";
}

void ResultsModelTest::displayShowsNamesAsTheyCannotPoseAsOthers() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    ResultsModel model;
    model.Add("/dir/", bytes.toStdString());
    model.Flush();
    // Only the display is altered. The name itself keeps its exact bytes, which paths are built
    // from.
    QCOMPARE(model.NameAt(0), bytes.toStdString());
    QCOMPARE(Shown(model, 0), shown);
    // Assistive tools must be given the same text that is drawn, or a name could still pose as
    // another there.
    QCOMPARE(Shown(model, 0, Qt::AccessibleTextRole), shown);
}

void ResultsModelTest::viewKeepsFixedRowHeightAndRenders() {
    ResultsModel model;
    quarrow::ResultsView view;
    view.setModel(&model);
    view.resize(200, 100);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const QRgb base = view.palette().color(QPalette::Base).rgb();
    const QRect all = view.viewport()->rect();
    // With no rows, each pixel of the viewport has the base colour. This makes sure that any other
    // colour found later comes from a drawn row.
    QCOMPARE(CountColour(view.viewport()->grab().toImage(), all, base), all.width() * all.height());
    // The byte 0xFF is not valid UTF-8, so drawing goes through the replacement of bad bytes as
    // well.
    for (int i = 0; i < 1000; ++i) model.Add("/", "name\xff" + std::to_string(i));
    model.Flush();
    QCOMPARE(view.visualRect(model.index(1)).top() - view.visualRect(model.index(0)).top(),
             quarrow::ResultsView::kItemHeight);
    view.scrollToBottom();
    const QImage shot = view.viewport()->grab().toImage();
    const int last = model.rowCount() - 1;
    QVERIFY(all.contains(view.visualRect(model.index(last))));
    // The topmost visible row may be cut off by the scroll position, and it has to show its name
    // just as the last two do.
    for (const int row : {view.indexAt(QPoint(0, 0)).row(), last - 1, last}) {
        QVERIFY2(DrawnOnBackground(shot, view.visualRect(model.index(row)), base),
                 qPrintable(QString("row %1 shows no name").arg(row)));
    }
}

void ResultsModelTest::rowGivesItsFullPath() {
    quarrow::ResultsModel model;
    // The folder ends in two slashes, but the path must have one: "/usr//" and "libc.so.6" give
    // "/usr/libc.so.6".
    model.Add("/usr//", "libc.so.6");
    model.Add("/usr/lib/", "libc.so.6");
    model.Flush();
    QCOMPARE(model.PathAt(0), QByteArray("/usr/libc.so.6"));
    QCOMPARE(model.PathAt(1), QByteArray("/usr/lib/libc.so.6"));
}

// Each row is a name copied into the model, or one pointing where a listing
// keeps it ("k" in `kept`); copied names are stored as what they do not
// share with the row before, and whole at least every 16 rows.
void ResultsModelTest::rowsFoldersAndPathsOverATable_data() {
    QTest::addColumn<QByteArrayList>("folders");
    QTest::addColumn<QByteArrayList>("names");
    QTest::addColumn<QByteArray>("kept");  // per row: 'k' kept, '.' copied
    QTest::addColumn<int>("spread");       // bytes between kept names in their listing

    QByteArrayList photos, photoFolders;
    for (int i = 0; i < 40; ++i) {
        // 37 and 41 have no common factor, so the 40 numbers all differ: 0, 37, 33, 29 and so on.
        // Neighbours share "photo_0_" but are out of order, and 40 rows reach over more than two
        // runs of 16.
        photos << "photo_0_" + QByteArray::number(i * 37 % 41) + ".txt";
        photoFolders << "/big/";
    }
    QTest::newRow("names with a long beginning in common, across whole ones")
        << photoFolders << photos << QByteArray(40, '.') << 0;
    QTest::newRow("the same names, kept") << photoFolders << photos << QByteArray(40, 'k') << 0;
    // A megabyte of filler before each name sets the kept names far apart.
    QTest::newRow("the same names, kept in blocks apart")
        << photoFolders << photos << QByteArray(40, 'k') << (1 << 20);
    QByteArray mixed;
    // Every third row, from row 1 on, is copied: "k.kk.kk.k". Each copied name thus follows a kept
    // one, so the row whose beginning it may share was not itself copied.
    for (int i = 0; i < 40; ++i) mixed += i % 3 == 1 ? '.' : 'k';
    QTest::newRow("kept and copied names in turns") << photoFolders << photos << mixed << 0;

    // 300 bytes are more than a one-byte count can hold. In the rows below, the beginning shared
    // with the row before is 2 bytes for "ab", all 4 for the second "abcd", 300 for the name
    // ending in "x", and 254 for those ending in "y" and "z".
    const QByteArray longName(300, 'L');
    QTest::newRow("names that begin one another, empty ones, long ones")
        << QByteArrayList(9, "/f/") << QByteArrayList{"abc",
                                                      "ab",
                                                      "",
                                                      "abcd",
                                                      "abcd",
                                                      longName,
                                                      longName + "x",
                                                      longName.left(254) + "y",
                                                      longName + "z"}
        << QByteArray(9, '.') << 0;
    // The lengths lie on both sides of 255: 300 kept, 255 copied, 0 kept and 254 kept.
    QTest::newRow("long names kept")
        << QByteArrayList(4, "/f/")
        << QByteArrayList{longName, QByteArray(255, 'M'), "", QByteArray(254, 'N')}
        << QByteArray("k.kk") << 0;
    // Shared beginnings go by bytes, not characters: the last name has only 0xD0 in common with
    // the one before, which is half of a two-byte character.
    QTest::newRow("not UTF-8") << QByteArrayList(4, "/\xff/")
                               << QByteArrayList{"a\xff", "a\xfe", "\xd0", "\xd0\x96\xff"}
                               << QByteArray("..k.") << 0;
    // At the third row folder and listing change together while the name "n1" comes again, so a
    // row must not be taken for the earlier one by its name.
    QTest::newRow("kept names of one folder right after another's")
        << QByteArrayList{"/x/", "/x/", "/y/", "/y/", "/x/y/"}
        << QByteArrayList{"n1", "n2", "n1", "n3", "n4"} << QByteArray("kkkkk") << 0;
    // "/a/" comes back after "/b/", "/a/b/" begins with "/a/", and "x1" is in three folders, so
    // each row must find its own folder.
    QTest::newRow("folders that come back, and folders of names alike")
        << QByteArrayList{"/a/", "/a/", "/b/", "/a/", "/a/b/", "/a/b/", "/"}
        << QByteArrayList{"x1", "x2", "x1", "x3", "x3", "x4", "x1"} << QByteArray("..k.kk.") << 0;
}

void ResultsModelTest::rowsFoldersAndPathsOverATable() {
    QFETCH(QByteArrayList, folders);
    QFETCH(QByteArrayList, names);
    QFETCH(QByteArray, kept);
    QFETCH(int, spread);
    // A map leaves its elements where they are as it grows, so blocks of earlier listings stay
    // valid while later folders are added.
    std::map<QByteArray, Listing> listings;  // each folder's own
    ResultsModel model;
    for (int i = 0; i < names.size(); ++i) {
        if (kept[i] == 'k') {
            // The listing is built with its spread only the first time a folder is met; later rows
            // of that folder get the same one.
            Listing& listing =
                listings.try_emplace(folders[i], static_cast<std::size_t>(spread)).first->second;
            // The piece is made inside the call because it is good for that call only. The name
            // goes along as bytes too.
            model.Add(Bytes(folders[i]), Bytes(names[i]),
                      listing.Kept(listing.Keep(Bytes(names[i]))));
        } else {
            model.Add(Bytes(folders[i]), Bytes(names[i]));
        }
    }
    model.Flush();
    ExpectRows(model, folders, names);
}

// Rows that point into a listing read right whatever becomes of it: cleared
// and read again, gone, or read again by a newer search, which empties the
// list first, and then uses the blocks it had, nobody holding them any more.
void ResultsModelTest::rowsIntoAListingOutliveWhatBecomesOfIt_data() {
    QTest::addColumn<QString>("then");
    QTest::newRow("the listing cleared and read again") << "read again";
    QTest::newRow("the listing gone") << "gone";
    QTest::newRow("a newer search reads the listing again") << "newer search";
}

void ResultsModelTest::rowsIntoAListingOutliveWhatBecomesOfIt() {
    QFETCH(QString, then);
    auto listing = std::make_unique<Listing>();
    QByteArrayList names;
    for (int i = 0; i < 150000; ++i) names << "photo_0_" + QByteArray::number(i) + ".txt";
    std::vector<ByteBlocks::Ref> pieces;
    // References are collected rather than pieces, since a piece may not be stored; each is turned
    // into one when its row is added.
    for (const auto& name : names) pieces.push_back(listing->Keep(Bytes(name)));
    // The names come to about 2.6 million bytes, and the cases below rely on a listing that counts
    // as large.
    QVERIFY(listing->store.Large());
    ResultsModel model;
    QByteArrayList folders;
    // Rows go in from the end and only for odd numbers: 149999, 149997, down to 1. Each must find
    // its own name, as the next one in the listing is not the next row.
    for (int i = names.size(); i-- > 0;) {
        if (i % 2 == 0) continue;
        model.Add("/big/", Bytes(names[i]), listing->Kept(pieces[static_cast<std::size_t>(i)]));
        folders << "/big/";
    }
    QByteArrayList listed;
    for (int i = names.size(); i-- > 0;)
        if (i % 2 != 0) listed << names[i];
    model.Flush();
    // Only the address is noted. Holding on to the block here would make the test one of its
    // holders and spoil the check on reuse.
    const char* firstBlock = listing->store.BlockOf(0).get();

    if (then == "gone") {
        listing.reset();
    } else {
        // The list has to let go of the blocks before the listing is cleared; while rows still
        // point into them, they cannot be used again.
        if (then == "newer search") model.Clear();
        listing->store.Clear();
        // The new names differ from the old ones, so a row reading a block that was wrongly used
        // again would show it.
        for (int i = 0; i < names.size(); ++i) listing->Keep("read again " + std::to_string(i));
        // Blocks nobody else holds are used again; those held are not.
        QCOMPARE(listing->store.BlockOf(0).get() == firstBlock, then == "newer search");
    }
    if (then == "newer search") {
        QCOMPARE(model.rowCount(), 0);
    } else {
        ExpectRows(model, folders, listed);
    }
}

// The model's blocks go back to the pool when the list is emptied, past
// the pool's bound back to the system, and the next list of the same size
// takes them from there again.
void ResultsModelTest::blocksAreReusedAndGivenBackAfterABigList() {
    const BlockPool::Counts before = BlockPool::Now();
    // The pool is shared by the whole process, so the blocks others have in use are counted first
    // and added to each expected total.
    const std::size_t elsewhere = before.mapped - before.free;
    ResultsModel model;
    const auto fill = [&model] {
        for (int i = 0; i < 300000; ++i) {
            // Nothing in common with the name before.
            const std::string name = std::to_string(i * 7919LL % 300000) + std::string(60, 'n');
            model.Add("/folder/", name);
        }
    };
    // Nothing is flushed in this test: waiting rows take up blocks as well, and Clear has to give
    // those back.
    fill();
    const std::size_t filled = BlockPool::Now().mapped;
    // The list must take more than the pool may keep free; otherwise Clear would have nothing to
    // give back to the system and the next check would prove little.
    QVERIFY(filled - elsewhere > BlockPool::kMostFree);
    model.Clear();
    // Of the list's blocks the pool keeps just kMostFree and returns the rest, so what stays
    // mapped is that amount plus what others use.
    QCOMPARE(BlockPool::Now().mapped, elsewhere + BlockPool::kMostFree);
    QCOMPARE(BlockPool::Now().free, BlockPool::kMostFree);
    fill();
    // The second fill uses up the free blocks first and maps only the remainder, so it ends at the
    // same total with none left free.
    QCOMPARE(BlockPool::Now().mapped, filled);
    QCOMPARE(BlockPool::Now().free, std::size_t(0));
    // A second round must end where the first did; a larger total would mean that blocks pile up
    // from list to list.
    model.Clear();
    QCOMPARE(BlockPool::Now().mapped, elsewhere + BlockPool::kMostFree);
}

QTEST_MAIN(ResultsModelTest)
#include "tst_resultsmodel.moc"
