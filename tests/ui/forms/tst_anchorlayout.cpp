// Placing controls by their anchors.
#include <QTest>
#include <QWidget>

#include "AnchorLayout.h"

using quarrow::Anchor;
using quarrow::AnchorLayout;
using quarrow::Anchors;

// Checks the placing rule in two ways: Place as a plain calculation, one row per case, and Add
// with Apply on real widgets taken through several sizes. Both start from a design client area of
// 720 x 448, and what matters is how far the new client size differs from it. An anchor on both
// opposite sides stretches a control by that difference, and one on the far side alone moves it.
class AnchorLayoutTest : public QObject {
    Q_OBJECT
private slots:
    void place_data();
    void place();
    void applyFollowsTheClientSize();
};

void AnchorLayoutTest::place_data() {
    QTest::addColumn<QRect>("design");
    QTest::addColumn<Anchors>("anchors");
    QTest::addColumn<QSize>("client");
    QTest::addColumn<QRect>("expected");
    const Anchors leftTop = Anchor::Left | Anchor::Top;
    const Anchors stretch = Anchor::Left | Anchor::Top | Anchor::Right;
    const Anchors rightOnly = Anchor::Top | Anchor::Right;
    const Anchors all = stretch | Anchor::Bottom;
    // Against the design this is 328 narrower and 175 lower, the differences behind the rows that
    // use it.
    const QSize first(392, 273);  // 400 x 300 outer with the design's 8 x 27 frame
    QTest::newRow("left-top stays")
        << QRect(8, 16, 123, 21) << leftTop << first << QRect(8, 16, 123, 21);
    // The width takes the whole difference: 351 - 328 = 23.
    QTest::newRow("folder field stretches")
        << QRect(216, 16, 351, 21) << stretch << first << QRect(216, 16, 23, 21);
    // The left edge takes it instead, 571 - 328 = 243, and the width stays.
    QTest::newRow("button moves") << QRect(571, 16, 33, 22) << rightOnly << first
                                  << QRect(243, 16, 33, 22);
    QTest::newRow("option moves") << QRect(609, 5, 106, 17) << rightOnly << first
                                  << QRect(281, 5, 106, 17);
    // 706 - 328 = 378 wide and 393 - 175 = 218 high.
    QTest::newRow("list stretches both ways")
        << QRect(8, 48, 706, 393) << all << first << QRect(8, 48, 378, 218);
    QTest::newRow("wider by 100") << QRect(216, 16, 351, 21) << stretch << QSize(820, 448)
                                  << QRect(216, 16, 451, 21);
    QTest::newRow("taller by 50") << QRect(8, 48, 706, 393) << all << QSize(720, 498)
                                  << QRect(8, 48, 706, 443);
    // 351 - 620 would be negative, so the width stops at 0 while the left edge stays put.
    QTest::newRow("no width left")
        << QRect(216, 16, 351, 21) << stretch << QSize(100, 100) << QRect(216, 16, 0, 21);
    // 400 + 52 = 452. With neither side anchored horizontally, x stays as designed.
    QTest::newRow("bottom only moves down") << QRect(10, 400, 50, 20) << Anchors(Anchor::Bottom)
                                            << QSize(720, 500) << QRect(10, 452, 50, 20);
}

void AnchorLayoutTest::place() {
    QFETCH(QRect, design);
    QFETCH(Anchors, anchors);
    QFETCH(QSize, client);
    QFETCH(QRect, expected);
    QCOMPARE(AnchorLayout::Place(design, design.size(), anchors, QSize(720, 448), client),
             expected);
}

void AnchorLayoutTest::applyFollowsTheClientSize() {
    QWidget form;
    auto* stretching = new QWidget(&form);
    auto* moving = new QWidget(&form);
    stretching->setGeometry(216, 16, 351, 21);
    moving->setGeometry(571, 16, 33, 22);
    AnchorLayout layout(QSize(720, 448));
    layout.Add(stretching, Anchor::Left | Anchor::Top | Anchor::Right);
    layout.Add(moving, Anchor::Top | Anchor::Right);
    // Growing and shrinking again comes back to the same places.
    for (const QSize client : {QSize(392, 273), QSize(1000, 600), QSize(720, 448)}) {
        layout.Apply(client);
        // right() is left + width - 1, so 216 + 351 - 1 = 566, which is 154 short of 720. For the
        // moving one it is 603, which is 117 short.
        QCOMPARE(stretching->geometry().right(), client.width() - 154);
        QCOMPARE(moving->geometry().right(), client.width() - 117);
    }
    // Holds only if each Apply starts from the design geometry or loses nothing on the way.
    QCOMPARE(stretching->geometry(), QRect(216, 16, 351, 21));
}

QTEST_MAIN(AnchorLayoutTest)
#include "tst_anchorlayout.moc"
