#include "Application.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QIcon>
#include <QMessageBox>
#include <QTimer>
#include <QTranslator>
#include <exception>
#include <thread>

#include "IniFileError.h"
#include "Language.h"
#include "SettingsPath.h"

TApplication* Application = nullptr;

// The resources live in a static library; nothing would pull them in otherwise.
static void InitResources() {
    Q_INIT_RESOURCE(quarrow);
}

namespace quarrow {

namespace {

// What the error box says of a write whose lock a killed program keeps.
QString LockHolderEndedText(const IniLockHolderEnded& error) {
    return QCoreApplication::translate(
               "quarrow::Settings",
               "Не удалось записать в %1: программа, которая держит его блокировку (процесс %2), "
               "больше не отвечает: её завершили, но она зависла, видимо, на диске, который не "
               "отвечает")
        .arg(QString::fromStdString(error.FileName()), QString::number(error.Process()));
}

}  // namespace

QString WithFinalDot(const QString& message) {
    const qsizetype lineEnd = message.indexOf(u'\n');
    const QString sentence = message.left(lineEnd);
    if (sentence.isEmpty() || sentence.back().unicode() <= u'.') return message;
    return sentence + u'.' + (lineEnd < 0 ? QString() : message.mid(lineEnd));
}

QString TitleFromExecutable(const QString& path) {
    QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.indexOf(u'.');
    if (dot >= 0) name.truncate(dot);
    if (name.isEmpty()) return name;
    return name.left(1) + name.mid(1).toLower();
}

void WaitHandlingEvents(std::chrono::milliseconds time) {
    QEventLoop loop;
    QTimer::singleShot(time, &loop, &QEventLoop::quit);
    // An application that is ending runs no loop at all; the wait still waits.
    if (loop.exec() != 0) std::this_thread::sleep_for(time);
}

bool Guarded(const std::function<void()>& handler) noexcept {
    QString message;
    try {
        handler();
        return true;
    } catch (const Abort&) {
        return false;
    } catch (const IniLockHolderEnded& e) {
        message = LockHolderEndedText(e);
    } catch (const std::exception& e) {
        message = QString::fromUtf8(e.what());
    } catch (...) {
        message = QStringLiteral("Unexpected error");
    }
    ReportError(message);
    return false;
}

void ReportError(const QString& message) noexcept {
    try {
        if (Application) Application->ShowException(message);
    } catch (...) {
        // The report itself failed; there is nobody left to tell.
    }
}

}  // namespace quarrow

namespace {

void ShowErrorBox(const QString& caption, const QString& text) {
    // Parented to the active window so that the box stays above a main window
    // that is kept on top.
    QWidget* parent = QApplication::activeWindow();
    if (!parent && Application) parent = Application->MainForm();
    // The detail below the sentence goes in the box's smaller print.
    const qsizetype lineEnd = text.indexOf(u'\n');
    QMessageBox box(QMessageBox::Critical, caption, text.left(lineEnd), QMessageBox::Ok, parent);
    if (lineEnd >= 0) box.setInformativeText(text.mid(lineEnd + 1));
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

}  // namespace

TApplication::TApplication(int& argc, char** argv)
    : ownApp_(std::make_unique<QApplication>(argc, argv)) {
    Initialize();
}

TApplication::TApplication() {
    Initialize();
}

QFont quarrow::WindowFont() {
    QFont font;
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"),
                      QStringLiteral("DejaVu Sans")});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    return font;
}

void TApplication::Initialize() {
    reporter_ = ShowErrorBox;
    Application = this;
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setFont(quarrow::WindowFont());
    InitResources();
    // Before any window is made: each takes its texts as it is built.
    translation_ = quarrow::InstallTranslation(quarrow::ChooseLanguage(
        quarrow::LanguageEnvironment::FromProcess(), quarrow::BuiltInTranslations()));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/quarrow/quarrow-32.png")));
}

TApplication::~TApplication() {
    // Destroyed in the reverse order of creation: the chooser before the main window.
    for (std::size_t i = destroyers_.size(); i-- > 0;) destroyers_[i]();
    if (Application == this) Application = nullptr;
}

void TApplication::Adopt(std::function<void()> destroy) {
    destroyers_.push_back(std::move(destroy));
}

void TApplication::Run() {
    if (mainForm_) mainForm_->show();
    QApplication::exec();
}

void TApplication::Terminate() {
    QCoreApplication::quit();
}

void TApplication::ProcessMessages() {
    QCoreApplication::processEvents();
}

QString TApplication::Title() const {
    return quarrow::TitleFromExecutable(quarrow::RunningExecutablePath());
}

void TApplication::ShowException(const QString& message) {
    if (reporter_) reporter_(Title(), quarrow::WithFinalDot(message));
}

void TApplication::SetErrorReporter(quarrow::ErrorReporter reporter) {
    reporter_ = std::move(reporter);
}
