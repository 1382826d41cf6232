// The chooser's folder tree: places, listing, order, paths and their bytes,
// and the lines it draws.
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractItemModelTester>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include "FolderTreeDelegate.h"
#include "FolderTreeModel.h"
#include "HelperPool.h"
#include "Pixels.h"
#include "Places.h"
#include "RawText.h"
#include "TempTree.h"
#include "Unit2.h"
#include "Unprivileged.h"

using quarrow::FolderTreeModel;
using quarrow::Place;

namespace {

// Long enough for a listing on a busy machine; only a failure waits it out.
constexpr int kListingWait = 30'000;

bool MakeFolder(const QByteArray& path) {
    return ::mkdir(path.constData(), 0755) == 0;
}

QStringList Captions(const FolderTreeModel& model, const QModelIndex& parent) {
    QStringList captions;
    for (int row = 0; row < model.rowCount(parent); ++row)
        captions << model.index(row, 0, parent).data().toString();
    return captions;
}

QModelIndex ChildByCaption(const QAbstractItemModel& model, const QModelIndex& parent,
                           const QString& caption) {
    for (int row = 0; row < model.rowCount(parent); ++row)
        if (model.index(row, 0, parent).data().toString() == caption)
            return model.index(row, 0, parent);
    return {};
}

// Fetches the node and waits until its listing is whole, links included.
bool Fetch(FolderTreeModel& model, const QModelIndex& node) {
    model.fetchMore(node);
    return QTest::qWaitFor([&] { return !model.canFetchMore(node) && !model.Awaits(node); },
                           kListingWait);
}

// Lists `parent`, then the child with this caption, and gives that child.
QModelIndex Listed(quarrow::FolderTreeModel& model, const QModelIndex& parent,
                   const QString& caption) {
    if (!Fetch(model, parent)) return {};
    const QModelIndex child = ChildByCaption(model, parent, caption);
    if (child.isValid() && !Fetch(model, child)) return {};
    return child;
}

int Level(const QModelIndex& index) {
    int level = 0;
    for (QModelIndex up = index.parent(); up.isValid(); up = up.parent()) ++level;
    return level;
}

// A tree view set up as the chooser's, without its lines.
void ConfigureLike(QTreeView& plain, const QTreeView& tree) {
    plain.setHeaderHidden(true);
    plain.setRootIsDecorated(tree.rootIsDecorated());
    plain.setIndentation(tree.indentation());
    plain.setUniformRowHeights(true);
    plain.header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    plain.header()->setStretchLastSection(false);
    plain.setItemDelegate(new quarrow::FolderTreeDelegate(&plain));
    plain.setModel(tree.model());
}

}  // namespace

class ChooserTreeTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    QByteArray base_;  // raw path of the fixture folder

    // A model whose only place is the fixture folder, listed down to it.
    std::unique_ptr<FolderTreeModel> FixtureModel(QModelIndex* fixture) {
        auto model = std::make_unique<FolderTreeModel>(
            QStringLiteral("Computer"), QList<Place>{{base_, "fixture", Place::Kind::Folder}});
        model->fetchMore(model->ComputerIndex());
        *fixture = model->index(0, 0, model->ComputerIndex());
        return model;
    }

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        base_ = QFile::encodeName(dir_.path());
        for (const char* name : {"beta", "Beta", "Alpha", "gamma", ".hidden", "Alpha/inner",
                                 "Alpha/inner/deep", "empty"})
            QVERIFY(MakeFolder(base_ + '/' + name));
        QFile file(dir_.filePath("file.txt"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(::symlink("beta", (base_ + "/link").constData()) == 0);
        QVERIFY(::symlink("file.txt", (base_ + "/filelink").constData()) == 0);
        QVERIFY(::symlink("missing", (base_ + "/broken").constData()) == 0);
    }

    // Bytes that continue a sequence no byte began come back as they were.
    void strayContinuationBytesRoundTrip() {
        const QByteArray raw("/\x80\xbf/a");
        QCOMPARE(quarrow::TextToBytes(quarrow::BytesToText(raw)), raw);
    }

    void volumeMountPoints() {
        const QByteArray mountinfo =
            "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
            "23 22 0:5 / /proc rw - proc proc rw\n"
            "30 22 8:17 / /media/alice/USB rw,nosuid shared:7 master:2 - vfat /dev/sdb1 rw\n"
            "31 22 8:33 / /mnt rw - ext4 /dev/sdc1 rw\n"
            "32 22 8:49 / /run/media/bob/Disk\\040One rw - ext4 /dev/sdd1 rw\n"
            "33 22 0:40 / /mnt/net rw - nfs4 server:/share rw\n"
            "34 22 0:41 / /media/ram rw - tmpfs tmpfs rw\n"
            "35 22 8:65 / /mediax rw - ext4 /dev/sde1 rw\n"
            "36 22 8:2 / /home rw - ext4 /dev/sda2 rw\n"
            "37 22 8:17 / /media/alice/USB rw - vfat /dev/sdb1 rw\n"
            "garbage line\n";
        const QList<QByteArray> expected{"/media/alice/USB", "/mnt", "/run/media/bob/Disk One"};
        QCOMPARE(quarrow::VolumeMountPoints(mountinfo), expected);
    }

    void placesFor_data() {
        QTest::addColumn<QByteArray>("home");
        QTest::addColumn<QList<QByteArray>>("volumes");
        QTest::addColumn<QList<QByteArray>>("paths");
        QTest::addColumn<QStringList>("captions");
        QTest::addColumn<QString>("kinds");  // D drive, F folder
        QTest::newRow("home and volume")
            << QByteArray("/home/alice/") << QList<QByteArray>{"/media/alice/USB"}
            << QList<QByteArray>{"/", "/home/alice", "/media/alice/USB"}
            << QStringList{"/", "alice", "USB"} << "DFD";
        QTest::newRow("home is the root")
            << QByteArray("/") << QList<QByteArray>{"/mnt"} << QList<QByteArray>{"/", "/mnt"}
            << QStringList{"/", "mnt"} << "DD";
        QTest::newRow("volume holds the home")
            << QByteArray("/mnt/home") << QList<QByteArray>{"/mnt/home/", "/"}
            << QList<QByteArray>{"/", "/mnt/home"} << QStringList{"/", "home"} << "DF";
        QTest::newRow("no home") << QByteArray() << QList<QByteArray>{} << QList<QByteArray>{"/"}
                                 << QStringList{"/"} << "D";
    }
    void placesFor() {
        QFETCH(QByteArray, home);
        QFETCH(QList<QByteArray>, volumes);
        QFETCH(QList<QByteArray>, paths);
        QFETCH(QStringList, captions);
        QFETCH(QString, kinds);
        QList<QByteArray> gotPaths;
        QStringList gotCaptions;
        QString gotKinds;
        for (const Place& place : quarrow::PlacesFor(home, volumes)) {
            gotPaths << place.path;
            gotCaptions << place.caption;
            gotKinds += place.kind == Place::Kind::Drive ? 'D' : 'F';
        }
        QCOMPARE(gotPaths, paths);
        QCOMPARE(gotCaptions, captions);
        QCOMPARE(gotKinds, kinds);
    }

    void listsVisibleFoldersSortedIgnoringCase() {
        QModelIndex fixture;
        const auto model = FixtureModel(&fixture);
        QVERIFY(model->hasChildren(fixture));
        QCOMPARE(model->rowCount(fixture), 0);  // nothing is listed before it is fetched
        QVERIFY(model->canFetchMore(fixture));
        QVERIFY(Fetch(*model, fixture));
        QCOMPARE(Captions(*model, fixture),
                 (QStringList{"Alpha", "Beta", "beta", "empty", "gamma", "link"}));
        QVERIFY(!model->canFetchMore(fixture));
    }

    void pathOfNodes() {
        auto model = std::make_unique<FolderTreeModel>(
            QStringLiteral("Компьютер"),
            QList<Place>{{"/", "/", Place::Kind::Drive}, {base_, "fixture", Place::Kind::Folder}});
        const QModelIndex computer = model->ComputerIndex();
        model->fetchMore(computer);
        const QModelIndex root = model->index(0, 0, computer);
        const QModelIndex fixture = model->index(1, 0, computer);
        const QModelIndex alpha = Listed(*model, fixture, "Alpha");
        const QModelIndex inner = Listed(*model, alpha, "inner");
        const QModelIndex deep = Listed(*model, inner, "deep");
        QVERIFY(deep.isValid());

        QCOMPARE(model->PathOf(computer), QStringLiteral("Компьютер"));
        QCOMPARE(model->PathOf(root), QStringLiteral("/"));
        QCOMPARE(model->PathOf(fixture), dir_.path());
        QCOMPARE(model->PathOf(deep), dir_.path() + "/Alpha/inner/deep");
        QCOMPARE(model->PathOf(ChildByCaption(*model, fixture, "link")), dir_.path() + "/link");
        QCOMPARE(model->PathOf(QModelIndex()), QString());
        QCOMPARE(model->parent(deep), inner);
        QCOMPARE(model->parent(computer), QModelIndex());
    }

    // Shown once a helper found where it leads, and listed through that link.
    void linkToAFolderIsListedThroughIt() {
        const TempTree tree;
        tree.Dir("real/inside");
        tree.Link("place/link", "../real");
        FolderTreeModel model(
            QStringLiteral("Computer"),
            {{QByteArray::fromStdString(tree.Path("place")), "place", Place::Kind::Folder}});
        model.fetchMore(model.ComputerIndex());
        const QModelIndex link = Listed(model, model.index(0, 0, model.ComputerIndex()), "link");
        QCOMPARE(Captions(model, link), QStringList{"inside"});
        QCOMPARE(model.PathOf(link), QString::fromStdString(tree.Path("place/link")));
    }

    void modelStaysConsistentWhileListing() {
        QModelIndex fixture;
        const auto model = FixtureModel(&fixture);
        // The tester fetches every node it visits and checks each insertion.
        QAbstractItemModelTester tester(model.get(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QVERIFY(Fetch(*model, fixture));
        QVERIFY(model->rowCount(fixture) > 0);
    }

    void listsOnceOnly() {
        QModelIndex fixture;
        const auto model = FixtureModel(&fixture);
        const QModelIndex gamma = Listed(*model, fixture, "gamma");
        QCOMPARE(model->rowCount(gamma), 0);
        QVERIFY(MakeFolder(base_ + "/gamma/later"));
        QVERIFY(MakeFolder(base_ + "/0-later"));
        model->fetchMore(gamma);
        model->fetchMore(fixture);
        QCOMPARE(model->rowCount(gamma), 0);
        QVERIFY(!Captions(*model, fixture).contains("0-later"));
        QVERIFY(::rmdir((base_ + "/gamma/later").constData()) == 0);
        QVERIFY(::rmdir((base_ + "/0-later").constData()) == 0);
    }

    void expandButtonOnlyWhileChildrenMayExist() {
        QModelIndex fixture;
        const auto model = FixtureModel(&fixture);
        QVERIFY(Fetch(*model, fixture));
        const QModelIndex empty = ChildByCaption(*model, fixture, "empty");
        const QModelIndex alpha = ChildByCaption(*model, fixture, "Alpha");
        QVERIFY(model->hasChildren(empty));
        QVERIFY(Fetch(*model, empty));
        QVERIFY(Fetch(*model, alpha));
        QVERIFY(!model->hasChildren(empty));
        QVERIFY(model->hasChildren(alpha));
    }

    // Listed as another user where the test runs as root, who reads every folder.
    void unreadableFolderHasNoChildren() {
        const TempTree tree;
        tree.Dir("locked/inside");
        tree.Dir("open/inside");
        QVERIFY(::chmod(tree.Path("locked").c_str(), 0) == 0);
        const auto seen = RunUnprivileged([&tree] {
            // Helpers of its own: the process that runs this may be a copy
            // that has none of the threads of the program's pool.
            quarrow::FolderLister::Setup listing;
            listing.pool = std::make_shared<quarrow::HelperPool>(quarrow::HelperPool::Setup{});
            FolderTreeModel model(
                QStringLiteral("Computer"),
                {{QByteArray::fromStdString(tree.Root()), "tree", Place::Kind::Folder}}, listing);
            model.fetchMore(model.ComputerIndex());
            const QModelIndex top = model.index(0, 0, model.ComputerIndex());
            std::vector<std::string> seen;
            for (const char* name : {"locked", "open"}) {
                const QModelIndex node = Listed(model, top, name);
                seen.push_back(std::string(name) + ": " + std::to_string(model.rowCount(node)) +
                               (model.hasChildren(node) ? " rows, children" : " rows, none"));
            }
            return seen;
        });
        QVERIFY2(seen, "could not run as another user");
        QStringList got;
        for (const std::string& line : *seen) got << QString::fromStdString(line);
        QCOMPARE(got, QStringList({"locked: 0 rows, none", "open: 1 rows, children"}));
    }

    void invalidUtf8NameGivesPathOfThatFolder() {
        const QByteArray name("caf\xe9");
        QVERIFY(MakeFolder(base_ + "/Alpha/" + name));
        QModelIndex fixture;
        const auto model = FixtureModel(&fixture);
        const QModelIndex alpha = Listed(*model, fixture, "Alpha");
        QCOMPARE(model->rowCount(alpha), 2);
        const QModelIndex node = model->index(0, 0, alpha);  // "caf?" sorts before "inner"
        QCOMPARE(node.data().toString(), QFile::decodeName(name));
        const QByteArray path = quarrow::TextToBytes(model->PathOf(node));
        QCOMPARE(path, base_ + "/Alpha/" + name);
        struct stat info {};
        QVERIFY(::stat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode));
        QVERIFY(::rmdir(path.constData()) == 0);
    }

    // The chooser's tree shows the lines between a node, its children and
    // its siblings from the second level on, as dotted lines of the palette's
    // dark colour; the top node has none, the expand buttons stay. It is
    // compared with a plain tree view of the same set-up on the same nodes.
    void drawsBranchLines_data() {
        QTest::addColumn<QString>("styleName");
        QTest::addColumn<bool>("styleDrawsLines");
        QTest::newRow("Fusion, which draws none") << "Fusion" << false;
        QTest::newRow("Windows, which draws its own") << "Windows" << true;
    }
    void drawsBranchLines() {
        QFETCH(QString, styleName);
        QFETCH(bool, styleDrawsLines);
        const std::unique_ptr<QStyle> style(QStyleFactory::create(styleName));
        QVERIFY(style);
        // Two places, so that the first one has a sibling below it.
        TForm2 form(nullptr, {{base_, "fixture", Place::Kind::Folder},
                              {base_ + "/Alpha", "second", Place::Kind::Folder}});
        auto* tree = form.findChild<QTreeView*>("ShellTreeView1");
        QVERIFY(tree);
        auto* plain = new QTreeView(&form);
        ConfigureLike(*plain, *tree);
        const QAbstractItemModel& model = *tree->model();
        const QModelIndex computer = model.index(0, 0);
        const QModelIndex fixture = model.index(0, 0, computer);
        tree->expand(fixture);
        // A node two levels down that is known to have no children: no expand button.
        auto& folders = *qobject_cast<FolderTreeModel*>(tree->model());
        QTRY_VERIFY_WITH_TIMEOUT(!folders.canFetchMore(fixture) && !folders.Awaits(fixture),
                                 kListingWait);
        const QModelIndex empty = ChildByCaption(model, fixture, "empty");
        QVERIFY(empty.isValid());
        QVERIFY(Fetch(folders, empty));
        QVERIFY(!model.hasChildren(empty));
        for (QTreeView* view : {tree, plain}) {
            view->setStyle(style.get());
            view->expand(computer);
            view->expand(fixture);
        }
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        plain->setGeometry(tree->geometry());
        // Neither focus nor selection, which the two would draw differently.
        form.findChild<QPushButton*>("BitBtn1")->setFocus();
        tree->selectionModel()->clear();
        plain->selectionModel()->clear();
        const QImage lines = tree->viewport()->grab().toImage();
        const QImage bare = plain->viewport()->grab().toImage();
        QCOMPARE(lines.size(), bare.size());

        const int indent = tree->indentation();
        const QRgb dark = tree->palette().color(QPalette::Dark).rgb();
        const QRgb base = tree->palette().color(QPalette::Base).rgb();
        // Dotted lines: every other pixel of a line, within a pixel of where
        // the column's or the row's middle is taken to be.
        const QRect emptyRow = tree->visualRect(empty);
        const auto column = [&](int level, int top, int bottom) {
            return QRect(QPoint(level * indent + indent / 2 - 1, top),
                         QPoint(level * indent + indent / 2 + 1, bottom));
        };
        // Two levels down, the place's column carries the line on to the next place.
        QVERIFY(CountColour(lines, column(0, emptyRow.top(), emptyRow.bottom()), dark) >=
                emptyRow.height() / 2 - 1);
        // Its own column: a line down to the next sibling, and a stub from the
        // middle to the node.
        QVERIFY(CountColour(lines, column(1, emptyRow.top(), emptyRow.bottom()), dark) >=
                emptyRow.height() / 2 - 1);
        const int middle = emptyRow.top() + emptyRow.height() / 2;
        QVERIFY(CountColour(lines,
                            QRect(QPoint(indent + indent / 2 + 2, middle - 1),
                                  QPoint(2 * indent - 1, middle + 1)),
                            dark) >= (indent / 2 - 2) / 2);
        // The first place: its line begins at its own top edge, under the top
        // node, and goes on past its expand button to the next place.
        const QRect fixtureRow = tree->visualRect(fixture);
        QVERIFY(CountColour(lines, column(0, fixtureRow.top(), fixtureRow.top() + 2), dark) > 0);
        QVERIFY(CountColour(lines, column(0, fixtureRow.bottom() - 2, fixtureRow.bottom()), dark) >
                0);

        if (styleDrawsLines) {
            QCOMPARE(lines, bare);
            return;
        }
        int added = 0;
        for (int y = 0; y < lines.height(); ++y)
            for (int x = 0; x < lines.width(); ++x) {
                if (lines.pixel(x, y) == bare.pixel(x, y)) continue;
                ++added;
                const QModelIndex row = tree->indexAt(QPoint(x, y));
                const QString where = QString("at %1,%2").arg(x).arg(y);
                QVERIFY2(row.isValid() && Level(row) >= 1, qPrintable(where));
                QVERIFY2(x < Level(row) * indent, qPrintable(where + " beyond the branches"));
                QVERIFY2(lines.pixel(x, y) == dark, qPrintable(where + " not a line"));
                QVERIFY2(bare.pixel(x, y) == base, qPrintable(where + " over an expand button"));
            }
        QVERIFY(added > 0);
        // The expand buttons are still there: the place's column holds more
        // than background and line.
        const QRect button(0, fixtureRow.top(), indent, fixtureRow.height());
        QVERIFY(CountColour(lines, button, base) + CountColour(lines, button, dark) <
                button.width() * button.height());
    }
};

QTEST_MAIN(ChooserTreeTest)
#include "tst_chooser_tree.moc"
