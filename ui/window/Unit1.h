#pragma once

#include <QWidget>
#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QToolButton;

namespace quarrow {
class AnchorLayout;
class ListNotes;
class ResultsView;
class SettingsSave;
struct ListedFields;
}  // namespace quarrow

enum TCloseAction { caNone, caHide, caFree, caMinimize };
enum TFormStyle { fsNormal = 0, fsStayOnTop = 3 };

// The main window: the three fields, the folder button, the two options, the
// progress line and the results list.
class TForm1 : public QWidget {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // Second phase of creation, once the global points at this window: builds
    // the controls and runs the create handler.
    void Loaded();

public slots:
    // Puts a chosen folder into the folder field; starts no search.
    void SetFolderField(const QString& text);

public:
    TFormStyle FormStyle() const;
    void SetFormStyle(TFormStyle style);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    struct Core;

    void CreateControls();
    void AnchorControls(quarrow::AnchorLayout& anchors);
    void ConnectHandlers();
    // The list's own notes follow the fields; nothing of it searches.
    void ConnectNotes();
    quarrow::ListedFields FieldsNow() const;

    QLineEdit* Edit1 = nullptr;
    QLineEdit* Edit3 = nullptr;
    quarrow::ResultsView* ListBox1 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QCheckBox* CheckBox2 = nullptr;
    QLabel* Label4 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QToolButton* SpeedButton1 = nullptr;

    void Edit1Change(QObject* Sender);
    void CheckBox2Click(QObject* Sender);
    void FormCreate(QObject* Sender);
    void FormKeyDown(QObject* Sender, int& Key, Qt::KeyboardModifiers Shift);
    void SpeedButton1Click(QObject* Sender);
    void FormClose(QObject* Sender, TCloseAction& Action);

    void RunStartupSearch();
    // The values the close saves, through the settings routines, into `save`.
    void WriteSettings(quarrow::SettingsSave& save);
    // Hands what a search left to the view; tells the count once it has ended.
    void ShowSearchEnd();

    quarrow::ListNotes* notes_ = nullptr;
    std::unique_ptr<Core> core_;
    bool startupSearch_ = false;  // a name was restored and not yet searched for
    bool shownBefore_ = false;
    bool activatedBefore_ = false;
};

extern TForm1* Form1;
