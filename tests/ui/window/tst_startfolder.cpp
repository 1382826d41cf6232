// What stands in the way of a search's folder, and the helper that finds it
// out: its answer comes to the asking thread, the newest question's only,
// and one that does not come in time is given up on.
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <future>
#include <memory>

#include "FolderQuestion.h"
#include "HelperPool.h"
#include "StartFolder.h"
#include "WithoutReadOverride.h"

using quarrow::FolderQuestion;
using quarrow::FolderTrouble;

// Lets the enum travel in a QVariant, as the data rows' column and the spied signal's arguments
// both need.
Q_DECLARE_METATYPE(quarrow::FolderTrouble)

namespace {

// A look that answers only when the test lets it, as a dead share would.
struct HeldLook {
    // A look holds only the shared future, so it may outlive this object. If a test returns early
    // without Release(), the promise's end makes the future ready too, and wait() returns instead
    // of leaving a helper stuck.
    std::shared_ptr<std::promise<void>> release = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = release->get_future().share();

    FolderQuestion::Look Look(FolderTrouble answer) const {
        return [answer, released = released](const std::string&) {
            released.wait();
            return answer;
        };
    }
    // To be called once per object: a second set_value() throws. The gate then stays open, so
    // looks that start later answer without waiting.
    void Release() const { release->set_value(); }
};

// Until every helper's task has ended and what it sent here is handled.
void AllAnswersIn() {
    // A count of zero is not enough: an answer may still sit in the event queue, and a test that
    // counted signals now would miss it. A timeout here records a failure but returns only from
    // this function.
    QTRY_COMPARE(quarrow::HelperPool::TasksUnderWay(), 0);
    QCoreApplication::sendPostedEvents();
}

}  // namespace

// The tests share one tree, made once by initTestCase(); if that fails, Qt Test runs none of the
// others.
class StartFolderTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void tellsWhatStandsInTheWay_data();
    void tellsWhatStandsInTheWay();
    void answerComesToTheAskingThread();
    void newerQuestionDropsTheOlder();
    void folderThatDoesNotAnswerIsGivenUpOn();
    void droppedQuestionIsNotAnswered();

private:
    QTemporaryDir tree_;
};

void StartFolderTest::initTestCase() {
    // Root may read a folder whatever its mode bits say, and the "locked" rows would then not be
    // Unreadable.
    QVERIFY(geteuid() != 0 || WithoutReadOverride());
    const QByteArray root = QFile::encodeName(tree_.path());
    QVERIFY(::mkdir(root + "/folder", 0755) == 0);
    QVERIFY(::mkdir(root + "/locked", 0000) == 0);
    // Creating something in a mode 0000 folder normally fails, so EACCES is accepted;
    // "locked/inside" is expected to be Unreadable either way, as the path already stops at
    // "locked".
    QVERIFY(::mkdir(root + "/locked/inside", 0755) == 0 || errno == EACCES);
    QFile file(tree_.filePath("file"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(::symlink(root + "/folder", root + "/link") == 0);
    QVERIFY(::symlink(root + "/file", root + "/file-link") == 0);
    QVERIFY(::symlink(root + "/gone", root + "/dangling") == 0);
    QVERIFY(::symlink(root + "/loop", root + "/loop") == 0);
}

void StartFolderTest::tellsWhatStandsInTheWay_data() {
    QTest::addColumn<QString>("folder");  // below the tree, or "/..." absolute
    QTest::addColumn<FolderTrouble>("trouble");
    QTest::newRow("a folder") << "folder" << FolderTrouble::None;
    QTest::newRow("a folder with a trailing /") << "folder/" << FolderTrouble::None;
    QTest::newRow("a link to a folder") << "link" << FolderTrouble::None;
    QTest::newRow("the root, as an empty field") << "/" << FolderTrouble::None;
    QTest::newRow("missing") << "nothing" << FolderTrouble::Missing;
    QTest::newRow("below a missing folder") << "nothing/deeper" << FolderTrouble::Missing;
    QTest::newRow("a dangling link") << "dangling" << FolderTrouble::Missing;
    QTest::newRow("a file") << "file" << FolderTrouble::NotAFolder;
    QTest::newRow("a file with a trailing /") << "file/" << FolderTrouble::NotAFolder;
    QTest::newRow("a link to a file") << "file-link" << FolderTrouble::NotAFolder;
    // The system reports "file/" and "file/deeper" alike, with ENOTDIR, yet the answers must
    // differ: the first still names the file itself, the second something below it that cannot
    // exist.
    QTest::newRow("below a file") << "file/deeper" << FolderTrouble::Missing;
    QTest::newRow("no read permission") << "locked" << FolderTrouble::Unreadable;
    QTest::newRow("below a folder it may not enter")
        << "locked/inside" << FolderTrouble::Unreadable;
    QTest::newRow("a link that leads to itself") << "loop" << FolderTrouble::Unreadable;
}

void StartFolderTest::tellsWhatStandsInTheWay() {
    QFETCH(QString, folder);
    QFETCH(FolderTrouble, trouble);
    // QTemporaryDir::filePath() returns an empty string for an absolute path, so "/" bypasses it.
    const QString path = folder.startsWith('/') ? folder : tree_.filePath(folder);
    // The root stands for the empty field: the walk adds the "/".
    const std::string field = path == "/" ? std::string() : QFile::encodeName(path).toStdString();
    QCOMPARE(quarrow::LookAtStartFolder(field, std::chrono::seconds(60)).trouble, trouble);
}

void StartFolderTest::answerComesToTheAskingThread() {
    FolderQuestion question;
    QSignalSpy answered(&question, &FolderQuestion::Answered);
    Qt::HANDLE answeredOn = nullptr;
    connect(&question, &FolderQuestion::Answered, this,
            [&answeredOn] { answeredOn = QThread::currentThreadId(); });
    question.Ask(QFile::encodeName(tree_.filePath("file")).toStdString());
    // Must hold even if the helper has already finished: the answer is taken in by the event loop,
    // which first runs in answered.wait().
    QVERIFY(question.Waiting());
    QVERIFY(answered.wait());
    QCOMPARE(answered.count(), 1);
    QCOMPARE(answered.at(0).at(0).value<FolderTrouble>(), FolderTrouble::NotAFolder);
    QCOMPARE(answeredOn, QThread::currentThreadId());
    QVERIFY(!question.Waiting());
}

void StartFolderTest::newerQuestionDropsTheOlder() {
    FolderQuestion question;
    QSignalSpy answered(&question, &FolderQuestion::Answered);
    const HeldLook held;
    // The two questions have different answers, Unreadable and Missing, so the value checked at
    // the end tells which one was heard. The held look keeps the older from answering first.
    question.SetLook(held.Look(FolderTrouble::Unreadable));
    question.Ask("older");
    question.SetLook([](const std::string& folder) {
        return quarrow::LookAtStartFolder(folder, std::chrono::seconds(60)).trouble;
    });
    question.Ask(QFile::encodeName(tree_.filePath("nothing")).toStdString());
    QVERIFY(answered.wait());
    // Whatever the older question's helper says now comes too late.
    held.Release();
    AllAnswersIn();
    QCOMPARE(answered.count(), 1);
    QCOMPARE(answered.at(0).at(0).value<FolderTrouble>(), FolderTrouble::Missing);
}

void StartFolderTest::folderThatDoesNotAnswerIsGivenUpOn() {
    FolderQuestion question;
    QSignalSpy answered(&question, &FolderQuestion::Answered);
    const HeldLook held;
    // Once released the look says None, so NotAnswering can only come from the patience running
    // out; 20 ms is far below the five seconds that wait() allows by default.
    question.SetLook(held.Look(FolderTrouble::None));
    question.SetPatience(std::chrono::milliseconds(20));
    question.Ask("/on/a/dead/share");
    QVERIFY(answered.wait());
    QCOMPARE(answered.at(0).at(0).value<FolderTrouble>(), FolderTrouble::NotAnswering);
    held.Release();
    AllAnswersIn();
    QCOMPARE(answered.count(), 1);
}

void StartFolderTest::droppedQuestionIsNotAnswered() {
    const HeldLook held;
    {
        FolderQuestion question;
        QSignalSpy answered(&question, &FolderQuestion::Answered);
        question.SetLook(held.Look(FolderTrouble::Missing));
        question.Ask("/anywhere");
        question.Drop();
        QVERIFY(!question.Waiting());  // nor will it give up
        held.Release();
        AllAnswersIn();
        QCOMPARE(answered.count(), 0);
        // The gate is already open, so this look does not wait, while the question is destroyed as
        // the block ends.
        question.Ask("/again");
    }
    // The second question's helper answers after its question has gone.
    AllAnswersIn();
}

QTEST_MAIN(StartFolderTest)
#include "tst_startfolder.moc"
