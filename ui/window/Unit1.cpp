#include "Unit1.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QWindow>

#include <optional>
#include <vector>

#include "AnchorLayout.h"
#include "Application.h"
#include "FileSystemEnumeration.h"
#include "HelperPool.h"
#include "IniStore.h"
#include "ListNotes.h"
#include "RawText.h"
#include "ResultsModel.h"
#include "ResultsView.h"
#include "SearchRequest.h"
#include "SettingsLoad.h"
#include "SettingsSave.h"
#include "Unit2.h"
#include "WindowAccessible.h"
#include "WindowBounds.h"
#include "WindowSearchHost.h"

TForm1* Form1 = nullptr;

using quarrow::Anchor;

namespace {

const QSize kDesignClient(720, 448);
const QString kFolderDefault = QStringLiteral("/");
constexpr int kVkEscape = 27;

// Folders read ahead of the walk, once reads turn slow, by helpers that give
// way to the window's thread, which must keep handling events.
quarrow::FileSystemEnumeration::Setup WindowReading() {
    quarrow::FileSystemEnumeration::Setup setup;
    setup.readAhead.pool = quarrow::HelperPool::OfWindow();
    return setup;
}

std::string Bytes(const QString& text) {
    return quarrow::TextToBytes(text).toStdString();
}

QEvent::Type StartupSearchEvent() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

int VirtualKey(const QKeyEvent& event) {
    return event.key() == Qt::Key_Escape ? kVkEscape : event.key();
}

// While a close waits for the settings lock or reports its error, further
// close requests to the window are turned down: that close answers them. Qt
// would take one for part of the close under way and take the window down
// even when the save fails.
class CloseRequestsHeld : public QObject {
public:
    explicit CloseRequestsHeld(QWidget& window) : window_(window) {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~CloseRequestsHeld() override { QCoreApplication::instance()->removeEventFilter(this); }
    CloseRequestsHeld(const CloseRequestsHeld&) = delete;
    CloseRequestsHeld& operator=(const CloseRequestsHeld&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Close) return false;
        if (watched != &window_ && watched != window_.windowHandle()) return false;
        event->ignore();
        return true;
    }

private:
    QWidget& window_;
};

}  // namespace

// What the window needs besides its controls to run a search and keep its place.
struct TForm1::Core {
    Core(TForm1& form, QLabel& progressLabel, QCheckBox& recursionBox)
        : host(results, progressLabel, recursionBox), request(fs, host), bounds(form) {}

    quarrow::FileSystemEnumeration fs{WindowReading()};
    quarrow::ResultsModel results;
    quarrow::WindowSearchHost host;
    quarrow::SearchRequest request;
    quarrow::AnchorLayout anchors{kDesignClient};
    quarrow::WindowBounds bounds;
    // Where the start-up read of the settings did not complete: what the
    // window showed instead, so that the close writes only what changed.
    std::optional<std::vector<quarrow::IniEdit>> shownUnread;
};

TForm1::TForm1(QWidget* parent) : QWidget(parent, Qt::Window) {
    quarrow::InstallWindowAccessible();
    setObjectName(QStringLiteral("Form1"));
}

TForm1::~TForm1() {
    // Events the window still gets while its parts go must find none of them.
    const std::unique_ptr<Core> core = std::move(core_);
}

void TForm1::Loaded() {
    CreateControls();
    core_ = std::make_unique<Core>(*this, *Label4, *CheckBox1);
    ListBox1->setModel(&core_->results);
    AnchorControls(core_->anchors);
    core_->anchors.Follow(*this);
    ConnectHandlers();
    ConnectNotes();
    quarrow::Guarded([this] { FormCreate(this); });
}

void TForm1::SetFolderField(const QString& text) {
    if (Edit2->text() != text) Edit2->setText(text);
}

TFormStyle TForm1::FormStyle() const {
    return windowFlags().testFlag(Qt::WindowStaysOnTopHint) ? fsStayOnTop : fsNormal;
}

void TForm1::SetFormStyle(TFormStyle style) {
    const bool onTop = style == fsStayOnTop;
    if (windowFlags().testFlag(Qt::WindowStaysOnTopHint) == onTop) return;
    if (!isVisible()) {
        setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
        return;
    }
    // Changing the flag hides the window; it comes back with everything it had.
    // The place goes back in client coordinates: the frame is already known,
    // and a frame-relative move of a hidden window would be taken as off by it.
    const Qt::WindowStates state = windowState();
    const QRect client = state == Qt::WindowNoState ? geometry() : normalGeometry();
    core_->bounds.Remember(core_->bounds.Outer());
    setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    setWindowState(Qt::WindowNoState);
    setGeometry(client);
    show();
    if (state != Qt::WindowNoState) setWindowState(state);
}

void TForm1::Edit1Change(QObject* /*Sender*/) {
    startupSearch_ = false;
    if (Edit1->text().isEmpty())
        notes_->Emptied();
    else
        notes_->SearchStarted(FieldsNow());
    struct ShowAtEnd {
        TForm1& form;
        ~ShowAtEnd() { form.ShowSearchEnd(); }
    } showAtEnd{*this};
    core_->request.Run({Bytes(Edit2->text()), Bytes(Edit1->text()), Bytes(Edit3->text())});
}

void TForm1::ShowSearchEnd() {
    core_->host.Flush();
    // A change typed during a walk returns at once; the call that ran the walk
    // is the one that ends the search.
    if (!core_->request.Running() && !Edit1->text().isEmpty()) notes_->SearchEnded();
}

quarrow::ListedFields TForm1::FieldsNow() const {
    return {Edit2->text(), Edit3->text(), CheckBox1->isChecked()};
}

void TForm1::CheckBox2Click(QObject* /*Sender*/) {
    Form1->SetFormStyle(CheckBox2->isChecked() ? fsStayOnTop : fsNormal);
}

void TForm1::FormCreate(QObject* /*Sender*/) {
    // One read of the settings file for all of them, on a helper thread: a
    // disk that does not answer leaves the defaults, and the window comes up.
    const quarrow::SettingsLoad load(quarrow::WaitHandlingEvents);
    quarrow::LoadFormPosition(Form1->core_->bounds, &load);
    Edit2->setText(quarrow::ReadIniString("str", "dir", kFolderDefault, &load));
    {
        // The stored name is searched for once the window shows every field
        // restored, so that the list on screen belongs to the fields on screen.
        const QSignalBlocker restoring(Edit1);
        Edit1->setText(quarrow::ReadIniString("str", "name", QString(), &load));
    }
    startupSearch_ = !Edit1->text().isEmpty();
    Edit3->setText(quarrow::ReadIniString("str", "ext", QString(), &load));
    CheckBox1->setChecked(quarrow::ReadIniBool("bool", "recursive", true, &load));
    CheckBox2->setChecked(quarrow::ReadIniBool("bool", "ontop", false, &load));
    if (!load.Complete()) {
        quarrow::SettingsSave shown;  // recorded, never written
        WriteSettings(shown);
        core_->shownUnread = shown.Recorded();
    }
}

void TForm1::FormKeyDown(QObject* /*Sender*/, int& Key, Qt::KeyboardModifiers /*Shift*/) {
    if (Key == kVkEscape) CheckBox1->setChecked(false);
}

void TForm1::SpeedButton1Click(QObject* /*Sender*/) {
    if (!Form2) return;
    connect(Form2, &TForm2::FolderChosen, this, &TForm1::SetFolderField, Qt::UniqueConnection);
    Form2->ShowModal();
}

void TForm1::FormClose(QObject* /*Sender*/, TCloseAction& /*Action*/) {
    // One rewrite of the settings file for the whole save, on a helper thread;
    // the window keeps answering while it waits.
    quarrow::SettingsSave save;
    WriteSettings(save);
    if (core_->shownUnread) save.DropUnchanged(*core_->shownUnread);
    save.Commit(quarrow::WaitHandlingEvents);
}

void TForm1::WriteSettings(quarrow::SettingsSave& save) {
    quarrow::SaveFormPosition(Form1->core_->bounds, &save);
    quarrow::WriteIniString("str", "dir", Edit2->text(), &save);
    quarrow::WriteIniString("str", "name", Edit1->text(), &save);
    quarrow::WriteIniString("str", "ext", Edit3->text(), &save);
    quarrow::WriteIniBool("bool", "recursive", CheckBox1->isChecked(), &save);
    quarrow::WriteIniBool("bool", "ontop", CheckBox2->isChecked(), &save);
}

bool TForm1::event(QEvent* event) {
    if (event->type() == StartupSearchEvent()) {
        RunStartupSearch();
        return true;
    }
    const bool result = QWidget::event(event);
    if (core_) core_->bounds.Notice(*event);
    if (event->type() == QEvent::WindowActivate) {
        // The first activation puts the focus into the name field the way
        // the keyboard would, with its whole text selected.
        if (!activatedBefore_ && Edit1 && focusWidget() == Edit1) Edit1->selectAll();
        activatedBefore_ = true;
    }
    return result;
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Edit1 && event->type() == QEvent::KeyPress) {
        const auto& key = static_cast<const QKeyEvent&>(*event);
        int code = VirtualKey(key);
        quarrow::Guarded([&] { FormKeyDown(Edit1, code, key.modifiers()); });
    }
    return QWidget::eventFilter(watched, event);
}

void TForm1::keyPressEvent(QKeyEvent* event) {
    // Keys that a control left unhandled come here too; only the window's own
    // count, when no control has the focus.
    QWidget* focus = focusWidget();
    if (!focus || focus == this) {
        int code = VirtualKey(*event);
        quarrow::Guarded([&] { FormKeyDown(this, code, event->modifiers()); });
    }
    QWidget::keyPressEvent(event);
}

void TForm1::closeEvent(QCloseEvent* event) {
    const CloseRequestsHeld held(*this);
    TCloseAction action = caHide;
    if (!quarrow::Guarded([&] { FormClose(this, action); })) {
        event->ignore();
        return;
    }
    event->accept();
    core_->request.StopAll();
    if (Application && Application->MainForm() == this) Application->Terminate();
}

void TForm1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!shownBefore_ && core_) {
        shownBefore_ = true;
        core_->bounds.KeepOnScreen();
        // Not inside the show, and behind the window's first paint where that
        // is already asked for: the window is up at once.
        QCoreApplication::postEvent(this, new QEvent(StartupSearchEvent()), Qt::LowEventPriority);
    }
}

void TForm1::RunStartupSearch() {
    if (startupSearch_) quarrow::Guarded([this] { Edit1Change(Edit1); });
}
