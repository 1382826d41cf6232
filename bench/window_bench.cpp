// Drives the real main window (offscreen) and reports what a user would feel.
//
//   quarrow-window-bench search FOLDER NAMEPART
//       one search: its time, the longest stretch without event processing,
//       the names listed, the process's peak memory and the helpers that were
//       started to read ahead
//   quarrow-window-bench keys FOLDER
//       a dozen keys typed at random moments of running searches: for each,
//       the time from the key to the first rows of its search
//   quarrow-window-bench word FOLDER WORD
//       WORD typed key by key, each key once the search the key before
//       started has ended: each key's search time (the first key's, then the
//       others'), and the names the last one listed
//   quarrow-window-bench startup FOLDER NAMEPART
//       the time from the start of main to the window's first paint, with
//       FOLDER and NAMEPART stored in the settings file
//   quarrow-window-bench firstkey FOLDER MS
//       "p" typed, then "ph" MS milliseconds later, while the first search
//       still reads the big folder FOLDER: the time from the second key to
//       its first rows, and when the first search alone would have had its
//       first rows (a run of "search" tells)
//   quarrow-window-bench close FOLDER NAMEPART MS
//       a search, and a close request MS milliseconds into it: the time from
//       the request to the window gone, and to the program ready to end
//   quarrow-window-bench hung FOLDER HEALTHY KEYS
//       KEYS keys typed 5 ms apart into searches of FOLDER, whose reads hang
//       somewhere, then a search of HEALTHY: its first rows and its end, the
//       process's threads, helpers and memory before the keys, after them and
//       at the end, and the helpers' bound
//   quarrow-window-bench chooser FOLDER MS
//       the folder chooser with FOLDER as its one place: FOLDER listed, then
//       each of its subfolders expanded (a mount among them may never
//       answer); MS milliseconds after the chooser came up, a close request
//       to it, then one to the window: the longest stretch without event
//       processing, the time to the chooser and to the window gone, and the
//       subfolders whose listing is still awaited
//   quarrow-window-bench save CONFIG
//       the window made from the settings in the folder CONFIG (in place of
//       a temporary one), shown and closed: one save of its settings there
#include <sys/resource.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "Application.h"
#include "FolderTreeModel.h"
#include "HelperPool.h"
#include "Unit1.h"
#include "Unit2.h"

namespace {

QElapsedTimer sinceStart;

double ResidentMegabytes() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) return -1;
    const QList<QByteArray> pages = statm.readAll().split(' ');
    return pages.size() > 1 ? pages[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / (1 << 20) : -1;
}

int ThreadsNow() {
    return int(QDir(QStringLiteral("/proc/self/task"))
                   .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                   .size());
}

double PeakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

// A 1 ms timer fires at every pump that handles events, so the longest gap
// between its shots is the longest time the window could not react.
class GapMeter {
public:
    GapMeter() {
        tick_.setTimerType(Qt::PreciseTimer);
        tick_.setInterval(1);
        QObject::connect(&tick_, &QTimer::timeout, [this] { Note(); });
        tick_.start();
        clock_.start();
    }
    double LongestMs() {
        Note();
        return longest_ / 1e6;
    }

private:
    void Note() {
        const qint64 now = clock_.nsecsElapsed();
        longest_ = std::max(longest_, now - last_);
        last_ = now;
    }
    QTimer tick_;
    QElapsedTimer clock_;
    qint64 last_ = 0, longest_ = 0;
};

template <class Control>
Control* Find(const char* name) {
    return Form1->findChild<Control*>(QString::fromLatin1(name));
}

int Search(const char* folder, const char* part) {
    Find<QLineEdit>("Edit2")->setText(QString::fromLocal8Bit(folder));
    const auto* model = Find<QAbstractItemView>("ListBox1")->model();
    GapMeter gaps;
    QElapsedTimer clock;
    clock.start();
    qint64 firstRows = -1;
    QObject::connect(model, &QAbstractItemModel::rowsInserted, [&] {
        if (firstRows < 0) firstRows = clock.nsecsElapsed();
    });
    Find<QLineEdit>("Edit1")->setText(QString::fromLocal8Bit(part));  // the whole search
    const double seconds = clock.nsecsElapsed() / 1e9;
    std::printf("first_rows_ms %.1f ", firstRows / 1e6);
    std::printf("seconds %.3f names %d longest_gap_ms %.1f peak_mb %.1f helpers %d\n", seconds,
                Find<QAbstractItemView>("ListBox1")->model()->rowCount(), gaps.LongestMs(),
                PeakMegabytes(), quarrow::HelperPool::OfWindow()->Started());
    return 0;
}

// Types and takes back characters of "photo_0_1" (the big folders' names are
// photo_0_N.txt), each at a random moment of the search the key before started.
int Keys(const char* folder) {
    Find<QLineEdit>("Edit2")->setText(QString::fromLocal8Bit(folder));
    auto* name = Find<QLineEdit>("Edit1");
    const auto* model = Find<QAbstractItemView>("ListBox1")->model();
    const QStringList typed = {"p",       "ph",      "pho",      "phot",      "photo",
                               "photo_",  "photo_0", "photo_0_", "photo_0_1", "photo_0_",
                               "photo_0", "photo_",  "photo"};
    QRandomGenerator random(20261215);
    QElapsedTimer clock;
    clock.start();
    std::vector<double> latencies;
    qint64 keyAt = -1;
    bool cleared = false;
    int next = 1;
    GapMeter gaps;
    QObject::connect(model, &QAbstractItemModel::modelReset, [&] { cleared = keyAt >= 0; });
    QObject::connect(model, &QAbstractItemModel::rowsInserted, [&] {
        if (keyAt < 0 || !cleared) return;
        latencies.push_back((clock.nsecsElapsed() - keyAt) / 1e6);
        keyAt = -1;
        if (next >= typed.size()) return;
        // The next key, somewhere within the running search.
        QTimer::singleShot(int(random.bounded(5, 250)), [&] {
            keyAt = clock.nsecsElapsed();
            cleared = false;
            name->setText(typed[next++]);
        });
    });
    keyAt = clock.nsecsElapsed();
    name->setText(typed[0]);  // runs the searches, and every key typed meanwhile
    while (next < typed.size() || keyAt >= 0)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // The first key started the first search; the others came while one ran.
    const double first = latencies.front();
    latencies.erase(latencies.begin());
    std::sort(latencies.begin(), latencies.end());
    std::printf(
        "first_key_ms %.1f keys_during_search %zu median_ms %.1f worst_ms %.1f "
        "longest_gap_ms %.1f\n",
        first, latencies.size(), latencies[latencies.size() / 2], latencies.back(),
        gaps.LongestMs());
    return 0;
}

// The keys of a word, each typed once the search before has ended: each
// runs its search inside the change of the name field, as typing does.
int Word(const char* folder, const char* word) {
    Find<QLineEdit>("Edit2")->setText(QString::fromLocal8Bit(folder));
    auto* name = Find<QLineEdit>("Edit1");
    const QString typed = QString::fromLocal8Bit(word);
    GapMeter gaps;
    std::vector<double> seconds;
    for (qsizetype keys = 1; keys <= typed.size(); ++keys) {
        QElapsedTimer clock;
        clock.start();
        name->setText(typed.left(keys));
        seconds.push_back(clock.nsecsElapsed() / 1e9);
    }
    std::printf("first_key_s %.4f later_keys_s", seconds.front());
    for (std::size_t key = 1; key < seconds.size(); ++key)
        std::printf("%c%.4f", key == 1 ? ' ' : ',', seconds[key]);
    std::vector<double> later(seconds.begin() + 1, seconds.end());
    std::sort(later.begin(), later.end());
    std::printf(" later_median_s %.4f names %d longest_gap_ms %.1f\n",
                later.empty() ? 0.0 : later[later.size() / 2],
                Find<QAbstractItemView>("ListBox1")->model()->rowCount(), gaps.LongestMs());
    return 0;
}

// A key typed while the first search of a big folder still reads it.
int FirstKey(const char* folder, int afterMs) {
    Find<QLineEdit>("Edit2")->setText(QString::fromLocal8Bit(folder));
    auto* name = Find<QLineEdit>("Edit1");
    const auto* model = Find<QAbstractItemView>("ListBox1")->model();
    QElapsedTimer clock;
    clock.start();
    qint64 keyAt = -1, rowsAt = -1;
    bool rowsBeforeKey = false;
    QObject::connect(model, &QAbstractItemModel::rowsInserted, [&] {
        if (keyAt < 0) rowsBeforeKey = true;
        if (keyAt >= 0 && rowsAt < 0) rowsAt = clock.nsecsElapsed();
    });
    GapMeter gaps;
    QTimer::singleShot(afterMs, [&] {
        keyAt = clock.nsecsElapsed();
        name->setText(QStringLiteral("ph"));
    });
    name->setText(QStringLiteral("p"));  // both searches, the second one once the first returned
    std::printf("key_at_ms %.1f key_to_rows_ms %.1f rows_before_key %d longest_gap_ms %.1f\n",
                keyAt / 1e6, (rowsAt - keyAt) / 1e6, int(rowsBeforeKey), gaps.LongestMs());
    return keyAt < 0 || rowsAt < 0 ? 1 : 0;
}

// Keys typed while reads hang, then a healthy folder: it must list at once,
// with no more threads than the bound and those stuck, and memory as before.
int Hung(const char* hung, const char* healthy, int keys) {
    Find<QLineEdit>("Edit2")->setText(QString::fromLocal8Bit(hung));
    auto* name = Find<QLineEdit>("Edit1");
    const auto* model = Find<QAbstractItemView>("ListBox1")->model();
    const int threadsBefore = ThreadsNow();
    const double memoryBefore = ResidentMegabytes();
    int typed = 0, threadsAfterKeys = 0, helpersAfterKeys = 0;
    double memoryAfterKeys = 0, gapDuringKeys = 0;
    QElapsedTimer clock;
    qint64 firstRows = -1;
    QObject::connect(model, &QAbstractItemModel::rowsInserted, [&] {
        if (clock.isValid() && firstRows < 0) firstRows = clock.nsecsElapsed();
    });
    GapMeter gaps;
    QTimer typist;
    typist.setInterval(5);
    // A key typed during a search stops it and starts the next once it returned.
    QObject::connect(&typist, &QTimer::timeout, [&] {
        if (typed < keys) {
            name->setText(typed++ % 2 ? QStringLiteral("ob") : QStringLiteral("o"));
            return;
        }
        typist.stop();
        threadsAfterKeys = ThreadsNow();
        helpersAfterKeys = quarrow::HelperPool::OfWindow()->Threads();
        memoryAfterKeys = ResidentMegabytes();
        gapDuringKeys = gaps.LongestMs();
        Find<QLineEdit>("Edit2")->setText(QString::fromLocal8Bit(healthy));
        clock.start();
        name->setText(QStringLiteral("lib"));
    });
    typist.start();
    while (!clock.isValid()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // The healthy search ran once every search before it had returned.
    const double seconds = clock.nsecsElapsed() / 1e9;
    std::printf(
        "keys %d threads_before %d threads_after_keys %d threads_end %d helpers_most %d "
        "helpers_after_keys %d helpers_end %d "
        "memory_before_mb %.1f memory_after_keys_mb %.1f memory_end_mb %.1f "
        "healthy_first_rows_ms %.1f healthy_seconds %.3f names %d "
        "longest_gap_during_keys_ms %.1f longest_gap_ms %.1f\n",
        typed, threadsBefore, threadsAfterKeys, ThreadsNow(),
        quarrow::HelperPool::OfWindow()->Most(), helpersAfterKeys,
        quarrow::HelperPool::OfWindow()->Threads(), memoryBefore, memoryAfterKeys,
        ResidentMegabytes(), firstRows / 1e6, seconds, model->rowCount(), gapDuringKeys,
        gaps.LongestMs());
    std::fflush(stdout);
    return firstRows < 0 ? 1 : 0;
}

// A close request in the middle of a search.
int CloseDuringSearch(TApplication& application, const char* folder, const char* part,
                      int afterMs) {
    application.CreateForm(Form1);
    Form1->show();
    Find<QLineEdit>("Edit2")->setText(QString::fromLocal8Bit(folder));
    QElapsedTimer clock;
    qint64 hidden = -1;
    struct HideSpy : QObject {
        std::function<void()> seen;
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Hide && seen) seen();
            return QObject::eventFilter(watched, event);
        }
    } spy;
    spy.seen = [&] {
        if (hidden < 0 && clock.isValid()) hidden = clock.nsecsElapsed();
    };
    Form1->installEventFilter(&spy);
    QTimer::singleShot(0, [&] { Find<QLineEdit>("Edit1")->setText(QString::fromLocal8Bit(part)); });
    QTimer::singleShot(afterMs, [&] {
        clock.start();
        Form1->close();
    });
    application.Run();
    const qint64 ended = clock.nsecsElapsed();
    std::printf("close_to_hidden_ms %.1f close_to_end_ms %.1f\n", hidden / 1e6, ended / 1e6);
    std::fflush(stdout);
    return hidden < 0 ? 1 : 0;
}

// The chooser lists FOLDER, then every subfolder in it at once.
int ChooserWhileReadsHang(TApplication& application, const char* folder, int closeAfterMs) {
    application.CreateForm(Form1);
    Form1->show();
    const QString path = QString::fromLocal8Bit(folder);
    TForm2 chooser(Form1, {quarrow::Place{QFile::encodeName(path), path}});
    auto* tree = chooser.findChild<QTreeView*>(QStringLiteral("ShellTreeView1"));
    const auto* model = qobject_cast<const quarrow::FolderTreeModel*>(tree->model());
    if (!model) return 1;
    GapMeter gaps;
    QElapsedTimer clock;
    qint64 listedAt = -1, closedAt = -1;
    int awaited = 0, subfolders = 0;
    QTimer watch;
    watch.setInterval(1);
    // The chooser's top node holds the places: FOLDER is its one child.
    const auto listed = [&](const QModelIndex& node) {
        tree->expand(node);
        return !model->canFetchMore(node) && !model->Awaits(node);
    };
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const QModelIndex top = model->index(0, 0);
        if (!listed(top)) return;
        const QModelIndex place = model->index(0, 0, top);
        if (listedAt < 0) {
            if (!listed(place)) return;
            listedAt = clock.nsecsElapsed();
            subfolders = model->rowCount(place);
            for (int row = 0; row < subfolders; ++row) tree->expand(model->index(row, 0, place));
            return;
        }
        if (closedAt >= 0 || clock.nsecsElapsed() < closeAfterMs * 1'000'000LL) return;
        for (int row = 0; row < subfolders; ++row) {
            const QModelIndex node = model->index(row, 0, place);
            if (model->canFetchMore(node) || model->Awaits(node)) ++awaited;
        }
        closedAt = clock.nsecsElapsed();
        chooser.close();
    });
    QTimer::singleShot(0, [&] {
        clock.start();
        watch.start();
    });
    chooser.ShowModal();
    const qint64 chooserGone = clock.nsecsElapsed();
    const double longestGap = gaps.LongestMs();
    clock.restart();
    Form1->close();
    std::printf(
        "folder_listed_ms %.1f subfolders %d still_awaited %d longest_gap_ms %.1f "
        "close_to_chooser_gone_ms %.1f close_to_window_gone_ms %.1f\n",
        listedAt / 1e6, subfolders, awaited, longestGap, (chooserGone - closedAt) / 1e6,
        clock.nsecsElapsed() / 1e6);
    std::fflush(stdout);
    return listedAt < 0 || closedAt < 0 ? 1 : 0;
}

class FirstPaint : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched == Form1 && at < 0)
            at = sinceStart.nsecsElapsed();
        return QObject::eventFilter(watched, event);
    }
    qint64 at = -1;
};

int Startup(TApplication& application, const char* folder, const char* part) {
    FirstPaint paint;
    application.CreateForm(Form1);
    Form1->installEventFilter(&paint);
    Form1->show();
    while (paint.at < 0) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    std::printf("startup_to_paint_ms %.1f (folder %s, name part \"%s\")\n", paint.at / 1e6, folder,
                part);
    std::fflush(stdout);
    return 0;
}

// Nothing runs but the start-up and the close: what the disk sees is the save.
int SaveOnClose(TApplication& application) {
    application.CreateForm(Form1);
    Form1->show();
    QApplication::processEvents();
    return Form1->close() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    sinceStart.start();
    const bool known = argc >= 3 && ((std::strcmp(argv[1], "search") == 0 && argc == 4) ||
                                     (std::strcmp(argv[1], "keys") == 0 && argc == 3) ||
                                     (std::strcmp(argv[1], "word") == 0 && argc == 4) ||
                                     (std::strcmp(argv[1], "startup") == 0 && argc == 4) ||
                                     (std::strcmp(argv[1], "firstkey") == 0 && argc == 4) ||
                                     (std::strcmp(argv[1], "close") == 0 && argc == 5) ||
                                     (std::strcmp(argv[1], "hung") == 0 && argc == 5) ||
                                     (std::strcmp(argv[1], "chooser") == 0 && argc == 4) ||
                                     (std::strcmp(argv[1], "save") == 0 && argc == 3));
    if (!known) {
        std::fputs(
            "usage: quarrow-window-bench search FOLDER NAMEPART | keys FOLDER | word FOLDER WORD | "
            "startup FOLDER NAMEPART | firstkey FOLDER MS | close FOLDER NAMEPART MS | "
            "hung FOLDER HEALTHY KEYS | chooser FOLDER MS | save CONFIG\n",
            stderr);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir config;  // never the user's own settings
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    const QByteArray mode = argv[1];
    if (mode == "save") qputenv("XDG_CONFIG_HOME", argv[2]);
    if (mode == "startup") {
        QFile settings(config.filePath("quarrow-window-bench.INI"));
        if (!settings.open(QIODevice::WriteOnly)) return 1;
        settings.write(QByteArray("[str]\ndir=") + argv[2] + "\nname=" + argv[3] + "\n");
    }

    TApplication application(argc, argv);
    if (mode == "startup") {
        const int status = Startup(application, argv[2], argv[3]);
        std::_Exit(status);  // the start-up search may still be running
    }
    if (mode == "save") return SaveOnClose(application);
    if (mode == "close") {
        // A read of a hung file system may never end: the program does not wait.
        std::_Exit(CloseDuringSearch(application, argv[2], argv[3], std::atoi(argv[4])));
    }
    if (mode == "chooser") {
        // The chooser's read of a hung mount is still stuck: the program does not wait.
        std::_Exit(ChooserWhileReadsHang(application, argv[2], std::atoi(argv[3])));
    }
    application.CreateForm(Form1);
    Form1->show();
    QApplication::processEvents();
    int status;
    if (mode == "search") {
        status = Search(argv[2], argv[3]);
    } else if (mode == "hung") {
        // Reads of the hung folder are still stuck: the program does not wait.
        std::_Exit(Hung(argv[2], argv[3], std::atoi(argv[4])));
    } else if (mode == "word") {
        status = Word(argv[2], argv[3]);
    } else if (mode == "firstkey") {
        status = FirstKey(argv[2], std::atoi(argv[3]));
    } else {
        status = Keys(argv[2]);
    }
    Form1->close();
    return status;
}
