// The pump the walk calls after every entry.
#include <QCoreApplication>
#include <QTest>

#include "WalkPump.h"

// Posts queued events and counts how many have been delivered after each ProcessMessages call. A
// one-hour interval shows that the first call handles events and the next does not; a zero
// interval leaves only the limit on how often the clock is read.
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

    quarrow::WalkPump eager(nullptr, std::chrono::nanoseconds(0));
    eager.ProcessMessages();
    QCOMPARE(delivered, 2);
    // The clock is looked at every few calls only.
    post();
    // The call above read the clock, so the next kCallsPerLook - 1 calls deliver nothing and the
    // one after the loop does.
    for (unsigned call = 1; call < quarrow::WalkPump::kCallsPerLook; ++call) {
        eager.ProcessMessages();
        QCOMPARE(delivered, 2);
    }
    eager.ProcessMessages();
    QCOMPARE(delivered, 3);
}

QTEST_MAIN(WalkPumpTest)
#include "tst_walkpump.moc"
