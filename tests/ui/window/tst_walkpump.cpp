// The pump the walk calls after every entry.
#include <QCoreApplication>
#include <QTest>

#include "WalkPump.h"

// Counts queued calls that reach a local receiver to show when WalkPump handles events: with a
// one-hour interval just the first call does, while with a zero interval each look at the clock
// does.
class WalkPumpTest : public QObject {
    Q_OBJECT
private slots:
    void handlesEventsOnlyAfterInterval();
};

void WalkPumpTest::handlesEventsOnlyAfterInterval() {
    QObject receiver;
    int delivered = 0;
    auto post = [&] {
        QMetaObject::invokeMethod(
            &receiver, [&delivered] { ++delivered; }, Qt::QueuedConnection);
    };
    int flushes = 0;
    quarrow::WalkPump slow([&flushes] { ++flushes; }, std::chrono::hours(1));
    post();
    slow.ProcessMessages();
    QCOMPARE(delivered, 1);
    post();
    slow.ProcessMessages();
    QCOMPARE(delivered, 1);
    QCOMPARE(flushes, 1);

    // The call left pending by the slow pump is delivered here, and a null flush callback is
    // accepted.
    quarrow::WalkPump eager(nullptr, std::chrono::nanoseconds(0));
    eager.ProcessMessages();
    QCOMPARE(delivered, 2);
    // The clock is looked at only after a few entries, however they come.
    post();
    for (std::size_t entry = 1; entry < quarrow::WalkPump::kEntriesPerLook; ++entry) {
        eager.ProcessMessages();
        QCOMPARE(delivered, 2);
    }
    eager.ProcessMessages();
    QCOMPARE(delivered, 3);
    post();
    // One call can report many entries at once.
    eager.ProcessMessages(quarrow::WalkPump::kEntriesPerLook);
    QCOMPARE(delivered, 4);
}

QTEST_MAIN(WalkPumpTest)
#include "tst_walkpump.moc"
