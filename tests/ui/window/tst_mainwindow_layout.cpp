// The main window's layout, anchors, focus and keys.
#include <QAbstractItemView>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include "WindowFixture.h"

// Checks the main window's first-run state, anchored geometry, Tab order and Escape key on a live
// window. Start creates the window without showing it and ShowActive then shows it, so whatever
// must hold before the first show is checked between the two calls. The data functions feed rows
// to the test of the same name, and controls are found by object name, which makes those names
// part of what the tests depend on.
class MainWindowLayoutTest : public WindowTest {
    Q_OBJECT
private slots:
    void firstRunRestoresDefaults();
    void anchorsFollowTheSize_data();
    void anchorsFollowTheSize();
    void tabVisitsControlsInOrder();
    void escape_data();
    void escape();
};

void MainWindowLayoutTest::firstRunRestoresDefaults() {
    fixture_->Start();
    QVERIFY(!Form1->isVisible());
    QCOMPARE(fixture_->Find<QLineEdit>("Edit2")->text(), QString("/"));
    QCOMPARE(fixture_->Find<QLineEdit>("Edit1")->text(), QString());
    QCOMPARE(fixture_->Find<QLineEdit>("Edit3")->text(), QString());
    QVERIFY(fixture_->Find<QCheckBox>("CheckBox1")->isChecked());
    QVERIFY(!fixture_->Find<QCheckBox>("CheckBox2")->isChecked());
    QCOMPARE(Form1->FormStyle(), fsNormal);
    QCOMPARE(fixture_->Find<QAbstractItemView>("ListBox1")->model()->rowCount(), 0);
    QCOMPARE(fixture_->Find<QLabel>("Label4")->text(), QString());

    // The checks above need the window still hidden; frame position and focus mean something only
    // after it has been shown.
    fixture_->ShowActive();
    QCOMPARE(Form1->frameGeometry(), QRect(0, 0, 400, 300));
    QCOMPARE(QApplication::focusWidget(), fixture_->Find<QLineEdit>("Edit1"));
    QCOMPARE(Form1->windowTitle(),
             QString("Quarrow? Select path, extension and part of filename and i'll tell you if "
                     "it is there!"));
    QVERIFY(fixture_->errors.isEmpty());
}

// dw and dh are the growth in pixels beyond the restored outer size, so the first row checks the
// layout as it stands after the restore.
void MainWindowLayoutTest::anchorsFollowTheSize_data() {
    QTest::addColumn<int>("dw");
    QTest::addColumn<int>("dh");
    QTest::newRow("as restored") << 0 << 0;
    QTest::newRow("wider by 100") << 100 << 0;
    QTest::newRow("taller by 50") << 0 << 50;
    QTest::newRow("both") << 100 << 50;
}

void MainWindowLayoutTest::anchorsFollowTheSize() {
    QFETCH(int, dw);
    QFETCH(int, dh);
    fixture_->Start();
    fixture_->ShowActive();
    // The design client area is 720 x 448; the frame is whatever the platform adds
    // to the restored outer size of 400 x 300.
    const QSize frame = Form1->frameGeometry().size() - Form1->size();
    // dx and dy are how far the client area differs from the design size. With a frame of zero
    // size and no growth, dx is 400 - 720 = -320 and dy is 300 - 448 = -148, so Edit2 is 351 - 320
    // = 31 wide and ListBox1 is 393 - 148 = 245 high.
    const int dx = 400 - frame.width() - 720 + dw;
    const int dy = 300 - frame.height() - 448 + dh;
    // resize() takes the size without the frame, so adding the growth to size() enlarges the outer
    // size by the same amount.
    Form1->resize(Form1->size() + QSize(dw, dh));
    // The window system may apply a resize later, so the comparison is retried before the controls
    // are measured.
    QTRY_COMPARE(Form1->frameGeometry().size(), QSize(400 + dw, 300 + dh));

    auto geometry = [this](const char* name) { return fixture_->Find<QWidget>(name)->geometry(); };
    QCOMPARE(geometry("Edit2"), QRect(216, 16, 351 + dx, 21));
    // A dx in the position means the control moves with the right edge at a fixed width; a dx in
    // the width, as for Edit2 above, means it stretches.
    QCOMPARE(geometry("SpeedButton1"), QRect(571 + dx, 16, 33, 22));
    QCOMPARE(geometry("CheckBox1"), QRect(609 + dx, 5, 106, 17));
    QCOMPARE(geometry("CheckBox2"), QRect(609 + dx, 25, 105, 17));
    QCOMPARE(geometry("ListBox1"), QRect(8, 48, 706 + dx, 393 + dy));
    QCOMPARE(geometry("Edit1"), QRect(8, 16, 123, 21));
    QCOMPARE(geometry("Edit3"), QRect(136, 16, 75, 21));
    // Labels are compared by their corner alone, which leaves their size free to vary with the
    // text and font.
    QCOMPARE(geometry("Label1").topLeft(), QPoint(8, 0));
    QCOMPARE(geometry("Label2").topLeft(), QPoint(136, -1));
    QCOMPARE(geometry("Label3").topLeft(), QPoint(216, 0));
    QCOMPARE(geometry("Label4").topLeft(), QPoint(8, 36));
}

void MainWindowLayoutTest::tabVisitsControlsInOrder() {
    fixture_->Start();
    // Set before the show so that the field has text to select when Tab reaches it.
    fixture_->Find<QLineEdit>("Edit3")->setText("txt");
    fixture_->ShowActive();
    // Focus starts in Edit1, so six presses visit the other five controls and come back to it.
    const char* const order[] = {"Edit3", "ListBox1", "CheckBox1", "CheckBox2", "Edit2", "Edit1"};
    for (const char* name : order) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), fixture_->Find<QWidget>(name));
    }
    // A seventh press wraps round to Edit3 again.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    // A field entered by the keyboard has its whole text selected.
    QCOMPARE(fixture_->Find<QLineEdit>("Edit3")->selectedText(), QString("txt"));
    QCOMPARE(fixture_->Find<QToolButton>("SpeedButton1")->focusPolicy(), Qt::NoFocus);
}

void MainWindowLayoutTest::escape_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    // The option starts checked, so false means that Escape switched it off and true that it had
    // no effect on it.
    QTest::addColumn<bool>("recursionAfter");
    QTest::newRow("name field") << "Edit1" << Qt::KeyboardModifiers() << false;
    QTest::newRow("name field, shift")
        << "Edit1" << Qt::KeyboardModifiers(Qt::ShiftModifier) << false;
    QTest::newRow("name field, ctrl+alt")
        << "Edit1" << Qt::KeyboardModifiers(Qt::ControlModifier | Qt::AltModifier) << false;
    QTest::newRow("extension field") << "Edit3" << Qt::KeyboardModifiers() << true;
    QTest::newRow("folder field") << "Edit2" << Qt::KeyboardModifiers() << true;
    QTest::newRow("results list") << "ListBox1" << Qt::KeyboardModifiers() << true;
    QTest::newRow("recursion option") << "CheckBox1" << Qt::KeyboardModifiers() << true;
    QTest::newRow("stay-on-top option") << "CheckBox2" << Qt::KeyboardModifiers() << true;
    // An empty control name stands for no control having the focus; the key then goes to the
    // window itself.
    QTest::newRow("window without focus") << "" << Qt::KeyboardModifiers() << false;
}

void MainWindowLayoutTest::escape() {
    QFETCH(QString, control);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(bool, recursionAfter);
    fixture_->Start();
    fixture_->ShowActive();
    QWidget* target = Form1;
    if (control.isEmpty()) {
        QApplication::focusWidget()->clearFocus();
    } else {
        target = fixture_->Find<QWidget>(control.toLatin1().constData());
        target->setFocus();
        // Without the focus in place, a row expecting no change could pass without testing the
        // control it names.
        QCOMPARE(QApplication::focusWidget(), target);
    }
    QTest::keyClick(target, Qt::Key_Escape, modifiers);
    QCOMPARE(fixture_->Find<QCheckBox>("CheckBox1")->isChecked(), recursionAfter);
    QVERIFY(fixture_->errors.isEmpty());
}

QTEST_MAIN(MainWindowLayoutTest)
#include "tst_mainwindow_layout.moc"
