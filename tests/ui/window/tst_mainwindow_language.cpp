// Both windows in the user's language: Russian where it is Russian or none is
// asked for, English for every other; the main window's title is the same in
// every language.
#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTreeView>

#include "ChooserControls.h"
#include "LanguageVariables.h"
#include "ResultsView.h"
#include "WindowFixture.h"

namespace {

// One character from U+0400 to U+04FF is enough, so a mostly English text with a single Russian
// letter counts too; an empty text does not.
bool HasCyrillic(const QString& text) {
    return std::any_of(text.cbegin(), text.cend(),
                       [](QChar c) { return c.unicode() >= 0x0400 && c.unicode() <= 0x04FF; });
}

// Every text a user or a screen reader can get from the window's widgets and
// actions, with where it comes from.
QStringList TextsOf(QWidget& window) {
    QStringList texts;
    // Empty texts are dropped, so the size of the list counts real texts. The object name in front
    // tells a failure message which widget to look at.
    const auto add = [&texts](const QObject& from, const QString& text) {
        if (!text.isEmpty()) texts << from.objectName() + ": " + text;
    };
    QList<QWidget*> widgets = window.findChildren<QWidget*>();
    // findChildren() leaves out the window itself, whose title and tooltip count as well.
    widgets.prepend(&window);
    for (QWidget* widget : std::as_const(widgets)) {
        for (const QString& text :
             {widget->windowTitle(), widget->toolTip(), widget->statusTip(), widget->whatsThis(),
              widget->accessibleName(), widget->accessibleDescription()})
            add(*widget, text);
        // These texts belong to the widget's own class, not to QWidget, so each kind needs its
        // cast; a widget of another kind gives a null pointer and is passed over.
        if (auto* label = qobject_cast<QLabel*>(widget)) add(*label, label->text());
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) add(*button, button->text());
        if (auto* field = qobject_cast<QLineEdit*>(widget)) add(*field, field->placeholderText());
    }
    // The search is recursive, so actions owned by menus inside the window are reached too.
    for (const QAction* action : window.findChildren<QAction*>()) {
        add(*action, action->text());
        add(*action, action->toolTip());
    }
    return texts;
}

}  // namespace

class MainWindowLanguageTest : public WindowTest {
    Q_OBJECT
private slots:
    void windowsSpeakTheUsersLanguage_data();
    void windowsSpeakTheUsersLanguage();
    void nothingRussianShowsInEnglish();
};

// Each row gives the environment and whether English is expected; false means Russian.
void MainWindowLanguageTest::windowsSpeakTheUsersLanguage_data() {
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<bool>("english");
    QTest::newRow("nothing set") << QStringList{} << false;
    QTest::newRow("C") << QStringList{"LANG=C"} << false;
    // LC_ALL outranks LANG, and under the POSIX locale LANGUAGE has no say, so both wishes for
    // English are passed over and the result is the same as with nothing set.
    QTest::newRow("POSIX, LANGUAGE ignored")
        << QStringList{"LC_ALL=POSIX", "LANGUAGE=en", "LANG=en_US.UTF-8"} << false;
    QTest::newRow("Russian") << QStringList{"LANG=ru_RU.UTF-8"} << false;
    QTest::newRow("English") << QStringList{"LANG=en_US.UTF-8"} << true;
    QTest::newRow("German, untranslated") << QStringList{"LANG=de_DE.UTF-8"} << true;
    // LC_MESSAGES outranks LANG: en_GB wins over ru_RU, so English is expected.
    QTest::newRow("LC_MESSAGES") << QStringList{"LC_MESSAGES=en_GB.UTF-8", "LANG=ru_RU.UTF-8"}
                                 << true;
    // LANGUAGE is a list in order of preference and outranks LANG unless the locale is C or POSIX;
    // its first entry, ru, decides.
    QTest::newRow("LANGUAGE=ru:en under English")
        << QStringList{"LANGUAGE=ru:en", "LANG=en_US.UTF-8"} << false;
}

void MainWindowLanguageTest::windowsSpeakTheUsersLanguage() {
    QFETCH(QStringList, environment);
    QFETCH(bool, english);
    // Must stand before Start(), so that the windows are created under these variables. init() has
    // built the fixture by now, so the language has to be read after that point.
    const LanguageVariables variables(environment);
    fixture_->Start();
    // Needs Form1, and so comes after Start(). As a local it is gone before cleanup() destroys the
    // fixture. The empty list of places is enough here, since the top node of its tree is there
    // without them.
    TForm2 chooser(Form1, {});
    const auto said = [english](const char* russian, const char* inEnglish) {
        return QString::fromUtf8(english ? inEnglish : russian);
    };

    QCOMPARE(fixture_->Find<QLabel>("Label1")->text(), said("часть имени", "part of name"));
    QCOMPARE(fixture_->Find<QAbstractButton>("CheckBox1")->text(),
             said("с подкаталогами", "with subfolders"));
    QCOMPARE(fixture_->Find<QWidget>("ListBox1")->accessibleName(), said("найденное", "found"));
    QCOMPARE(fixture_->Find<QWidget>("SpeedButton1")->toolTip(),
             said("Выбрать каталог (Ctrl+O)", "Choose a folder (Ctrl+O)"));
    auto* list = fixture_->Find<quarrow::ResultsView>("ListBox1");
    QCOMPARE(list->ContextMenu()->actions().value(0)->text(), said("Открыть", "Open"));
    QCOMPARE(chooser.windowTitle(), said("Выбор директории...", "Choose folder..."));
    QCOMPARE(Tree(chooser)->model()->index(0, 0).data().toString(), said("Компьютер", "Computer"));
    // Compared with one literal and not through said(), because the title must not change with the
    // language.
    QCOMPARE(Form1->windowTitle(),
             "Quarrow? Select path, extension and part of filename and i'll "
             "tell you if it is there!");
}

// A text that reaches a widget without passing the translation shows up here
// in Russian, whatever lupdate made of it.
void MainWindowLanguageTest::nothingRussianShowsInEnglish() {
    const LanguageVariables variables({"LANG=en_US.UTF-8"});
    const QString tree = fixture_->MakeTree({"x-one"});
    fixture_->Start();
    // The caption of the one place is plain Latin, so it cannot itself trip the check for
    // Cyrillic.
    TForm2 chooser(Form1, {{QFile::encodeName(tree), "fixture", quarrow::Place::Kind::Folder}});
    // The folder goes in first, because setting the name field runs the search; the single file
    // x-one then makes the description "found: 1".
    fixture_->Find<QLineEdit>("Edit2")->setText(tree);
    fixture_->Find<QLineEdit>("Edit1")->setText("x-");  // the list then tells its count
    QCOMPARE(fixture_->Find<QWidget>("ListBox1")->accessibleDescription(), "found: 1");

    QStringList texts = TextsOf(*Form1) + TextsOf(chooser);
    // The node's caption is model data and not a widget property, so TextsOf() does not collect
    // it.
    texts << "top node: " + Tree(chooser)->model()->index(0, 0).data().toString();
    QStringList russian;
    for (const QString& text : std::as_const(texts))
        if (HasCyrillic(text)) russian << text;
    QVERIFY2(russian.isEmpty(), qPrintable(russian.join(u'\n')));
    // Without this the test would pass if TextsOf() collected nothing at all.
    QVERIFY(texts.size() > 10);
}

QTEST_MAIN(MainWindowLanguageTest)
#include "tst_mainwindow_language.moc"
