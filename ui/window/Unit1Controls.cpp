// The main window's layout and the wiring of its events.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>
#include <QToolButton>
#include <climits>

#include "AnchorLayout.h"
#include "Application.h"
#include "ListNotes.h"
#include "ResultsView.h"
#include "Unit1.h"

using quarrow::Anchor;

namespace {

// The same in every language: no translation.
const char* const kCaption =
    "Quarrow? Select path, extension and part of filename and i'll tell you if it is there!";

template <class Control>
Control* Make(QWidget* form, const char* name, const QRect& place) {
    auto* control = new Control(form);
    control->setObjectName(QString::fromLatin1(name));
    control->setGeometry(place);
    return control;
}

QLabel* MakeLabel(QWidget* form, const char* name, const QRect& place, const QString& text) {
    auto* label = Make<QLabel>(form, name, place);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->adjustSize();
    return label;
}

QCheckBox* MakeCheckBox(QWidget* form, const char* name, const QRect& place, const QString& text,
                        bool checked) {
    auto* box = Make<QCheckBox>(form, name, place);
    box->setText(text);
    box->setChecked(checked);
    return box;
}

}  // namespace

void TForm1::CreateControls() {
    setWindowTitle(QString::fromLatin1(kCaption));
    setFont(quarrow::WindowFont());
    setAutoFillBackground(true);

    Edit1 = Make<QLineEdit>(this, "Edit1", QRect(8, 16, 123, 21));
    Edit3 = Make<QLineEdit>(this, "Edit3", QRect(136, 16, 75, 21));
    ListBox1 = Make<quarrow::ResultsView>(this, "ListBox1", QRect(8, 48, 706, 393));
    Label1 = MakeLabel(this, "Label1", QRect(8, 0, 63, 13), tr("часть имени"));
    Label2 = MakeLabel(this, "Label2", QRect(136, -1, 62, 13), tr("расширение"));
    Label3 = MakeLabel(this, "Label3", QRect(216, 0, 40, 13), tr("каталог"));
    CheckBox1 =
        MakeCheckBox(this, "CheckBox1", QRect(609, 5, 106, 17), tr("с подкаталогами"), true);
    CheckBox2 =
        MakeCheckBox(this, "CheckBox2", QRect(609, 25, 105, 17), tr("всегда наверху"), false);
    Label4 = MakeLabel(this, "Label4", QRect(8, 36, 3, 13), QString());
    Edit2 = Make<QLineEdit>(this, "Edit2", QRect(216, 16, 351, 21));
    Edit2->setText(QStringLiteral("/"));
    SpeedButton1 = Make<QToolButton>(this, "SpeedButton1", QRect(571, 16, 33, 22));
    SpeedButton1->setFocusPolicy(Qt::NoFocus);
    // The fields take text of any length; Qt would cut it at 32767 characters.
    for (QLineEdit* field : {Edit1, Edit3, Edit2}) field->setMaxLength(INT_MAX);

    // Assistive technology names each field by its label.
    Label1->setBuddy(Edit1);
    Label2->setBuddy(Edit3);
    Label3->setBuddy(Edit2);
    Edit1->setAccessibleName(Label1->text());
    Edit3->setAccessibleName(Label2->text());
    Edit2->setAccessibleName(Label3->text());
    ListBox1->setAccessibleName(tr("найденное"));
    CheckBox1->setAccessibleName(CheckBox1->text());
    CheckBox2->setAccessibleName(CheckBox2->text());
    SpeedButton1->setAccessibleName(tr("выбрать каталог"));
    // The button takes no focus, so the keyboard reaches the chooser by a key of
    // the window's: the button's own, which assistive technology announces with
    // it, and the tooltip tells the mouse's user.
    SpeedButton1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    SpeedButton1->setToolTip(tr("Выбрать каталог (%1)")
                                 .arg(SpeedButton1->shortcut().toString(QKeySequence::NativeText)));
    // The progress line reads as it shows: its text is its name.
    Label4->setAccessibleDescription(tr("ход поиска"));

    setTabOrder(Edit1, Edit3);
    setTabOrder(Edit3, ListBox1);
    setTabOrder(ListBox1, CheckBox1);
    setTabOrder(CheckBox1, CheckBox2);
    setTabOrder(CheckBox2, Edit2);
    Edit1->setFocus();
}

void TForm1::AnchorControls(quarrow::AnchorLayout& anchors) {
    anchors.Add(Edit2, Anchor::Left | Anchor::Top | Anchor::Right);
    anchors.Add(SpeedButton1, Anchor::Top | Anchor::Right);
    anchors.Add(CheckBox1, Anchor::Top | Anchor::Right);
    anchors.Add(CheckBox2, Anchor::Top | Anchor::Right);
    anchors.Add(ListBox1, Anchor::Left | Anchor::Top | Anchor::Right | Anchor::Bottom);
}

void TForm1::ConnectHandlers() {
    connect(Edit1, &QLineEdit::textChanged, this,
            [this] { quarrow::Guarded([this] { Edit1Change(Edit1); }); });
    connect(CheckBox2, &QCheckBox::toggled, this,
            [this] { quarrow::Guarded([this] { CheckBox2Click(CheckBox2); }); });
    connect(SpeedButton1, &QToolButton::clicked, this,
            [this] { quarrow::Guarded([this] { SpeedButton1Click(SpeedButton1); }); });
    // Alt+Down opens the folder field's list of choices, as in a combo box.
    auto* dropDown = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Down), Edit2);
    dropDown->setContext(Qt::WidgetShortcut);
    connect(dropDown, &QShortcut::activated, this,
            [this] { quarrow::Guarded([this] { SpeedButton1Click(SpeedButton1); }); });
    Edit1->installEventFilter(this);
}

void TForm1::ConnectNotes() {
    notes_ = new quarrow::ListNotes(*ListBox1, Label1->text(), CheckBox1->text(), this);
    const auto follow = [this] { notes_->FieldsChanged(FieldsNow()); };
    connect(Edit2, &QLineEdit::textChanged, notes_, follow);
    connect(Edit3, &QLineEdit::textChanged, notes_, follow);
    connect(CheckBox1, &QCheckBox::toggled, notes_, follow);
}
