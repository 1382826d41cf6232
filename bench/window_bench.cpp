// Drives the real main window (offscreen) through one search of a tree and
// reports how long it took, the longest stretch without event processing and
// the process's peak memory.
// Usage: quarrow-window-bench FOLDER NAMEPART
#include <sys/resource.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

#include "Application.h"
#include "Unit1.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: quarrow-window-bench FOLDER NAMEPART\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir config;  // never the user's own settings
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());

    TApplication application(argc, argv);
    application.CreateForm(Form1);
    Form1->show();
    QApplication::processEvents();

    auto* folder = Form1->findChild<QLineEdit*>("Edit2");
    auto* name = Form1->findChild<QLineEdit*>("Edit1");
    auto* list = Form1->findChild<QAbstractItemView*>("ListBox1");
    if (!folder || !name || !list) return 1;
    folder->setText(QString::fromLocal8Bit(argv[1]));

    // A 1 ms timer fires at every pump that processes events, so the longest
    // gap between its shots is the longest time the window could not react.
    QElapsedTimer clock;
    qint64 last = 0, longest = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    tick.start();
    clock.start();
    name->setText(QString::fromLocal8Bit(argv[2]));  // runs the whole search
    const qint64 total = clock.nsecsElapsed();
    longest = std::max(longest, total - last);
    tick.stop();

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("seconds %.3f names %d longest_gap_ms %.1f peak_mb %.1f\n", total / 1e9,
                list->model()->rowCount(), longest / 1e6, usage.ru_maxrss / 1024.0);
    Form1->close();
    return 0;
}
