// Restored window bounds: whatever the settings file holds, the window is
// shown, fits the screen it lands on and can be closed; bounds that fit are
// kept exactly.
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <climits>

#include "WindowBounds.h"
#include "WindowFixture.h"

using quarrow::StoredBounds;

namespace {

// Writes the geometry section alone. Numbers go in as they are, so negative or extreme values
// reach the file unchanged. The same text serves as the expected beginning of the saved file,
// where other sections follow.
QByteArray Settings(int left, int top, int width, int height) {
    return QString("[Form1_poz]\nLeft=%1\nTop=%2\nWidth=%3\nHeight=%4\n")
        .arg(left)
        .arg(top)
        .arg(width)
        .arg(height)
        .toUtf8();
}

// The primary screen without the areas taken by panels, which is the space a restored window has
// to fit.
QRect Available() {
    return QGuiApplication::primaryScreen()->availableGeometry();
}

}  // namespace

// Checks the rule for restored bounds at two levels. The first tests start a real window from a
// settings file and measure it on the current screen; the others call FitToScreens directly with
// made-up screens, which allows several screens or none. In both, sizes are raised to the smallest
// window and cut to the screen, a window that fits and touches a screen keeps its place, and
// fitting a result again must not change it.
class WindowBoundsTest : public WindowTest {
    Q_OBJECT
private slots:
    void storedValuesGiveAWindowOnScreen_data();
    void storedValuesGiveAWindowOnScreen();
    void oversizedRestore_data();
    void oversizedRestore();
    void fitToScreens_data();
    void fitToScreens();
    void noScreenKeepsTheStoredPlace_data();
    void noScreenKeepsTheStoredPlace();

private:
    // Starts the main window from these stored bounds and shows it.
    void Restore(int left, int top, int width, int height);
};

// The file has to be written before Start, which reads it while creating the window.
void WindowBoundsTest::Restore(int left, int top, int width, int height) {
    fixture_->WriteSettings(Settings(left, top, width, height));
    fixture_->Start();
    fixture_->ShowActive();
}

void WindowBoundsTest::storedValuesGiveAWindowOnScreen_data() {
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("top");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QRect>("shown");
    const QRect a = Available();
    // The first row needs 57 + 611 = 668 by 33 + 377 = 410 pixels. On a smaller screen its bounds
    // would rightly be changed and the row would fail for the wrong reason.
    QVERIFY2(a.width() >= 611 + 57 && a.height() >= 377 + 33, "the screen is too small");

    QTest::newRow("fits") << 57 << 33 << 611 << 377 << QRect(57, 33, 611, 377);
    QTest::newRow("smallest") << 5 << 5 << 120 << 40 << QRect(5, 5, 120, 40);
    // Width and height are raised separately: a width of 0 becomes 120 while the height of 300
    // stays.
    QTest::newRow("width 0") << 10 << 20 << 0 << 300 << QRect(10, 20, 120, 300);
    QTest::newRow("height 0") << 10 << 20 << 400 << 0 << QRect(10, 20, 400, 40);
    QTest::newRow("1 x 1") << 10 << 20 << 1 << 1 << QRect(10, 20, 120, 40);
    QTest::newRow("negative") << 10 << 20 << -400 << -1 << QRect(10, 20, 120, 40);
    QTest::newRow("INT_MIN size") << 10 << 20 << INT_MIN << INT_MIN << QRect(10, 20, 120, 40);
    // Both sides are cut to the available area, which leaves the top-left corner as the one
    // position that fits.
    QTest::newRow("32767 x 32767") << 10 << 20 << 32767 << 32767 << a;
    QTest::newRow("INT_MAX size") << 10 << 20 << INT_MAX << INT_MAX << a;
    // A window that touches no screen keeps its size and goes to the screen's top-left corner.
    QTest::newRow("INT_MAX place")
        << INT_MAX << INT_MAX << 400 << 300 << QRect(a.topLeft(), QSize(400, 300));
    QTest::newRow("INT_MIN place")
        << INT_MIN << INT_MIN << 400 << 300 << QRect(a.topLeft(), QSize(400, 300));
    QTest::newRow("INT_MAX everything") << INT_MAX << INT_MAX << INT_MAX << INT_MAX << a;
    QTest::newRow("INT_MIN place, INT_MAX size") << INT_MIN << INT_MIN << INT_MAX << INT_MAX << a;
    QTest::newRow("far off screen")
        << -5000 << 9000 << 400 << 300 << QRect(a.topLeft(), QSize(400, 300));
    QTest::newRow("far off screen, 0 x 0")
        << -5000 << 9000 << 0 << 0 << QRect(a.topLeft(), QSize(120, 40));
    // Shrunk windows are moved fully onto the screen; one that fits may hang off it.
    QTest::newRow("wider than the screen") << a.x() + 50 << a.y() + 40 << a.width() + 1 << 300
                                           << QRect(a.x(), a.y() + 40, a.width(), 300);
    QTest::newRow("taller than the screen, near its bottom")
        << a.x() + 50 << a.bottom() - 10 << 400 << a.height() + 1
        << QRect(a.x() + 50, a.y(), 400, a.height());
    // Cutting one side brings the window fully back in the other direction too. On 800 x 600 at
    // the origin, bottom() is 599, so the top moves from 499 to 599 + 1 - 300 = 300.
    QTest::newRow("wider than the screen, hanging off its bottom")
        << a.x() + 50 << a.bottom() - 100 << 40000 << 300
        << QRect(a.x(), a.bottom() + 1 - 300, a.width(), 300);
    // Nothing is cut here, so the window stays put with 101 of its columns on the screen, from
    // right() - 100 up to right().
    QTest::newRow("fits, hanging off the screen") << a.right() - 100 << a.y() + 10 << 400 << 300
                                                  << QRect(a.right() - 100, a.y() + 10, 400, 300);
}

void WindowBoundsTest::storedValuesGiveAWindowOnScreen() {
    QFETCH(int, left);
    QFETCH(int, top);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QRect, shown);
    Restore(left, top, width, height);
    QCOMPARE(Form1->frameGeometry(), shown);
    // It closes as any window does and keeps what it showed, unchanged on the
    // next start.
    QVERIFY(Form1->close());
    // Ends the first run so that the second Start reads what the close has just saved.
    fixture_->Stop();
    const QByteArray saved = Settings(shown.x(), shown.y(), shown.width(), shown.height());
    QVERIFY2(fixture_->ReadSettings().startsWith(saved), fixture_->ReadSettings().constData());
    fixture_->Start();
    fixture_->ShowActive();
    // The second start works from corrected values and must leave them as they are.
    QCOMPARE(Form1->frameGeometry(), shown);
    QVERIFY(fixture_->errors.isEmpty());
}

void WindowBoundsTest::oversizedRestore_data() {
    QTest::addColumn<QRect>("stored");
    QTest::addColumn<int>("scale");
    // Names the expected outcome instead of a rectangle, because the available area differs
    // between the scale factors and is read again in the test.
    QTest::addColumn<bool>("fillsScreen");  // else it keeps the stored bounds
    const QRect a = Available();
    QTest::newRow("fits") << QRect(20, 20, 611, 577) << 1 << false;
    QTest::newRow("larger than the screen")
        << QRect(a.x() + 57, a.y() + 33, a.width() + 200, a.height() + 100) << 1 << true;
    // The same bounds that fit at scale 1 are larger than the screen at scale 2.
    QTest::newRow("larger at a scale factor") << QRect(20, 20, 611, 577) << 2 << true;
}

void WindowBoundsTest::oversizedRestore() {
    QFETCH(QRect, stored);
    QFETCH(int, scale);
    QFETCH(bool, fillsScreen);
    // The second condition ends the recursion: in the child the variable already has the wanted
    // value, so the row runs there directly.
    if (scale != 1 && qEnvironmentVariableIntValue("QT_SCALE_FACTOR") != scale) {
        // The factor holds only from the application's start: this row runs
        // in a child process of its own.
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_SCALE_FACTOR", QString::number(scale));
        child.setProcessEnvironment(environment);
        // Merged channels put the child's error output into the message shown when the row fails.
        child.setProcessChannelMode(QProcess::MergedChannels);
        // The function and data tag passed as an argument make the child run this one row.
        child.start(QCoreApplication::applicationFilePath(),
                    {QString("oversizedRestore:") + QTest::currentDataTag()});
        QVERIFY(child.waitForFinished(120000));
        const QByteArray output = child.readAll();
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                 output.constData());
        // A test that skips also exits with 0, so the pass line for this very row is required as
        // well.
        QVERIFY2(output.contains("PASS   : WindowBoundsTest::oversizedRestore(" +
                                 QByteArray(QTest::currentDataTag()) + ")"),
                 output.constData());
        return;
    }
    // Confirms that the factor took effect before sizes are judged, since these are in scaled
    // units.
    QCOMPARE(QGuiApplication::primaryScreen()->devicePixelRatio(), qreal(scale));
    Restore(stored.x(), stored.y(), stored.width(), stored.height());
    QCOMPARE(Form1->frameGeometry(), fillsScreen ? Available() : stored);
}

void WindowBoundsTest::fitToScreens_data() {
    QTest::addColumn<QList<QRect>>("screens");
    QTest::addColumn<int>("primary");
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("top");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QRect>("fitted");
    // A laptop screen with a panel on top, and a larger screen to its right.
    const QRect laptop(0, 24, 1280, 776);
    // Starts at the laptop's right edge, so the two screens touch with no gap: x up to 1279 is on
    // the laptop, and 1280 onwards on the desk.
    const QRect desk(1280, 0, 1920, 1080);
    const QList<QRect> two{laptop, desk};

    QTest::newRow("fits on the second screen")
        << two << 0 << 1400 << 100 << 800 << 600 << QRect(1400, 100, 800, 600);
    QTest::newRow("larger than the second screen")
        << two << 0 << 1400 << 100 << 3000 << 2000 << desk;
    QTest::newRow("corner on the first, larger than it")
        << two << 0 << 100 << 100 << 1800 << 1144 << laptop;
    // The corner picks the laptop. A height of 900 is cut to 776 with the top at 24, and the left
    // edge moves from 1000 to 1280 - 400 = 880 so that the full width fits.
    QTest::newRow("corner on the first, taller than it")
        << two << 0 << 1000 << 100 << 400 << 900 << QRect(880, 24, 400, 776);
    // With the corner at y = -50 on neither screen, the larger overlap decides: 720 x 350 on the
    // desk against 280 x 326 on the laptop. The window is small enough for the desk, so it keeps
    // its place.
    QTest::newRow("corner off both, mostly on the second")
        << two << 0 << 1000 << -50 << 1000 << 400 << QRect(1000, -50, 1000, 400);
    QTest::newRow("corner off both, larger than the second")
        << two << 0 << 1000 << -50 << 4000 << 400 << QRect(1280, 0, 1920, 400);
    // The primary index decides when nothing overlaps: index 1 sends the window to the desk's
    // corner.
    QTest::newRow("off every screen, primary second")
        << two << 1 << -5000 << 9000 << 400 << 300 << QRect(1280, 0, 400, 300);
    QTest::newRow("off every screen and larger than the primary")
        << two << 0 << 5000 << 5000 << 1920 << 1080 << laptop;
    QTest::newRow("INT_MAX everything")
        << two << 0 << INT_MAX << INT_MAX << INT_MAX << INT_MAX << laptop;
    // INT_MIN + INT_MAX is -1, so even this width ends left of both screens and the primary is
    // used.
    QTest::newRow("INT_MIN place, INT_MAX size")
        << two << 0 << INT_MIN << INT_MIN << INT_MAX << INT_MAX << laptop;
    // The right edge lies at 147483647, beyond both screens, so the window covers each one's width
    // and the desk's 1920 columns outweigh the laptop's 1280. Such sums and areas need more than
    // 32 bits.
    QTest::newRow("reaches across both, mostly the second")
        << two << 0 << -2000000000 << 100 << INT_MAX << 300 << QRect(1280, 100, 1920, 300);
    // The smallest window size wins over the screen: the result is 120 x 40 on a screen of 100 x
    // 30.
    QTest::newRow("screen smaller than the smallest window")
        << QList<QRect>{QRect(0, 0, 100, 30)} << 0 << 0 << 0 << 400 << 300 << QRect(0, 0, 120, 40);
}

void WindowBoundsTest::fitToScreens() {
    QFETCH(QList<QRect>, screens);
    QFETCH(int, primary);
    QFETCH(int, left);
    QFETCH(int, top);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QRect, fitted);
    const QRect got =
        quarrow::FitToScreens(StoredBounds{left, top, width, height}, screens, primary);
    QCOMPARE(got, fitted);
    // Fitted bounds are a fixed point: nothing creeps from one run to the next.
    QCOMPARE(quarrow::FitToScreens({got.x(), got.y(), got.width(), got.height()}, screens, primary),
             got);
}

// With no screen to fit into, the window keeps its stored place and its size,
// at least the smallest one; where its far edges would pass INT_MAX it moves
// back just far enough to end there.
void WindowBoundsTest::noScreenKeepsTheStoredPlace_data() {
    // There is no column for the result: the test works out the size and checks the position by
    // rule.
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("top");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::newRow("fits") << 10 << 20 << 400 << 300;
    QTest::newRow("0 x 0") << -5000 << 9000 << 0 << 0;
    QTest::newRow("INT_MIN everything") << INT_MIN << INT_MIN << INT_MIN << INT_MIN;
    // The size is raised to 120 x 40 first, so the window has to move back by 120 and 40 although
    // the stored size was empty.
    QTest::newRow("INT_MAX place, 0 x 0") << INT_MAX << INT_MAX << 0 << 0;
    QTest::newRow("INT_MAX place") << INT_MAX << INT_MAX << 400 << 300;
    // INT_MAX - 400 + 400 ends exactly at the limit, so the position is kept; one pixel further
    // would move it.
    QTest::newRow("edges just fit") << INT_MAX - 400 << INT_MAX - 300 << 400 << 300;
    QTest::newRow("INT_MAX size") << 0 << -1 << INT_MAX << INT_MAX;
    QTest::newRow("INT_MIN place, INT_MAX size") << INT_MIN << INT_MIN << INT_MAX << INT_MAX;
}

void WindowBoundsTest::noScreenKeepsTheStoredPlace() {
    QFETCH(int, left);
    QFETCH(int, top);
    QFETCH(int, width);
    QFETCH(int, height);
    // The screen list is empty, so the primary index 0 refers to nothing and must not be used for
    // a lookup.
    const QRect got = quarrow::FitToScreens(StoredBounds{left, top, width, height}, {}, 0);
    const QSize size(std::max(width, quarrow::kMinimumOuter.width()),
                     std::max(height, quarrow::kMinimumOuter.height()));
    QCOMPARE(got.size(), size);
    // Adds in 64 bits, because start plus length can pass INT_MAX. The place may be the stored one
    // or an earlier one that ends exactly at INT_MAX: a stored 2147483647 with length 400 must
    // become 2147483247. Moving further back than needed fails.
    const auto kept = [](qint64 stored, qint64 start, qint64 length) {
        const qint64 end = start + length;
        return end <= INT_MAX && (start == stored || (start < stored && end == INT_MAX));
    };
    QVERIFY2(kept(left, got.x(), got.width()), qPrintable(QString::number(got.x())));
    QVERIFY2(kept(top, got.y(), got.height()), qPrintable(QString::number(got.y())));
    QCOMPARE(quarrow::FitToScreens({got.x(), got.y(), got.width(), got.height()}, {}, 0), got);
}

QTEST_MAIN(WindowBoundsTest)
#include "tst_windowbounds.moc"
