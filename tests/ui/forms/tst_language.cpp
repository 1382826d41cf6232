// The language a process's windows speak, from its environment alone.
#include <QTest>

#include "Language.h"

using quarrow::LanguageEnvironment;

// Feeds made-up values of LANGUAGE, LC_ALL, LC_MESSAGES and LANG to quarrow::ChooseLanguage and
// checks the language it picks from a given list of translations. The data method builds one row
// per case, and the test method runs once for each row. Nothing is read from the real environment,
// so the results do not depend on the machine. The rows pin down three layers: whether a locale is
// set at all, which variable names it, and how LANGUAGE then overrides it. Russian is the fallback
// where no language is asked for, English where the one asked for is not translated.
class LanguageTest : public QObject {
    Q_OBJECT
private slots:
    void chosenFromTheEnvironment_data();
    void chosenFromTheEnvironment();
};

// Values are streamed in the order the columns are declared: the four variables, the translations
// at hand, the expected choice. A variable that is not set is written as an empty string.
void LanguageTest::chosenFromTheEnvironment_data() {
    QTest::addColumn<QString>("language");    // LANGUAGE
    QTest::addColumn<QString>("lcAll");       // LC_ALL
    QTest::addColumn<QString>("lcMessages");  // LC_MESSAGES
    QTest::addColumn<QString>("lang");        // LANG
    QTest::addColumn<QStringList>("translations");
    QTest::addColumn<QString>("chosen");
    // Russian is in neither list: it is the program's own language and can be chosen without a
    // translation.
    const QStringList en{"en"};
    const QStringList more{"en", "de", "pt_BR"};
    const QString ru = "ru";
    const QString english = "en";

    // No language asked for: the program's own Russian.
    QTest::newRow("nothing set") << ""
                                 << ""
                                 << ""
                                 << "" << en << ru;
    QTest::newRow("LANG=C") << ""
                            << ""
                            << ""
                            << "C" << en << ru;
    QTest::newRow("LANG=POSIX") << ""
                                << ""
                                << ""
                                << "POSIX" << en << ru;
    // The encoding after the dot does not make C a real locale: C.UTF-8 gives Russian just as
    // plain C does.
    QTest::newRow("LANG=C.UTF-8") << ""
                                  << ""
                                  << ""
                                  << "C.UTF-8" << en << ru;
    // English is translated here, so heeding LANGUAGE would give "en"; "ru" shows that the C
    // locale switches LANGUAGE off.
    QTest::newRow("LANGUAGE ignored under C") << "en"
                                              << ""
                                              << ""
                                              << "C" << en << ru;
    QTest::newRow("LANGUAGE ignored with no locale") << "en:de"
                                                     << ""
                                                     << ""
                                                     << "" << more << ru;
    // LANG names a real locale, but LC_ALL goes before it and says POSIX, so LANGUAGE stays
    // ignored.
    QTest::newRow("LANGUAGE ignored under LC_ALL=POSIX") << "en"
                                                         << "POSIX"
                                                         << ""
                                                         << "en_US.UTF-8" << en << ru;

    // The locale: LC_ALL, then LC_MESSAGES, then LANG.
    QTest::newRow("LANG Russian") << ""
                                  << ""
                                  << ""
                                  << "ru_RU.UTF-8" << en << ru;
    // The language part decides, not the territory: ru_UA is Russian.
    QTest::newRow("LANG Russian of Ukraine") << ""
                                             << ""
                                             << ""
                                             << "ru_UA.UTF-8" << en << ru;
    QTest::newRow("LANG English") << ""
                                  << ""
                                  << ""
                                  << "en_US.UTF-8" << en << english;
    // A language was asked for and is neither Russian nor translated, so the answer is English and
    // not the program's own Russian.
    QTest::newRow("LANG German, untranslated") << ""
                                               << ""
                                               << ""
                                               << "de_DE.UTF-8" << en << english;
    // Ukrainian is treated like any other untranslated language: it gets English, with no step
    // over to Russian.
    QTest::newRow("LANG Ukrainian, untranslated") << ""
                                                  << ""
                                                  << ""
                                                  << "uk_UA.UTF-8" << en << english;
    // Both the encoding and the modifier after @ are left out, which leaves ru_RU and then ru.
    QTest::newRow("LANG with a modifier") << ""
                                          << ""
                                          << ""
                                          << "ru_RU.UTF-8@cyrillic" << en << ru;
    QTest::newRow("LC_MESSAGES over LANG") << ""
                                           << ""
                                           << "en_US.UTF-8"
                                           << "ru_RU.UTF-8" << en << english;
    QTest::newRow("LC_MESSAGES Russian over LANG") << ""
                                                   << ""
                                                   << "ru_RU.UTF-8"
                                                   << "en_US.UTF-8" << en << ru;
    QTest::newRow("LC_ALL over LC_MESSAGES") << ""
                                             << "ru_RU.UTF-8"
                                             << "en_US.UTF-8"
                                             << "" << en << ru;
    // LC_ALL=C counts as a value that is set: it ends the search, so the English in LANG is not
    // reached.
    QTest::newRow("LC_ALL=C over LANG") << ""
                                        << "C"
                                        << ""
                                        << "en_US.UTF-8" << en << ru;
    QTest::newRow("LC_MESSAGES=C over LANG") << ""
                                             << ""
                                             << "C"
                                             << "ru_RU.UTF-8" << en << ru;

    // LANGUAGE, where a locale is set: its languages in turn.
    QTest::newRow("LANGUAGE=ru:en under English") << "ru:en"
                                                  << ""
                                                  << ""
                                                  << "en_US.UTF-8" << en << ru;
    QTest::newRow("LANGUAGE=en:ru under Russian") << "en:ru"
                                                  << ""
                                                  << ""
                                                  << "ru_RU.UTF-8" << en << english;
    // With only "en" translated, "de" is passed over and the next entry, "ru", is taken; the
    // English locale has no say.
    QTest::newRow("LANGUAGE untranslated first") << "de:ru"
                                                 << ""
                                                 << ""
                                                 << "en_US.UTF-8" << en << ru;
    // Once LANGUAGE names languages, the locale is no longer asked: neither de nor fr is there, so
    // English is chosen even under ru_RU.
    QTest::newRow("LANGUAGE none translated") << "de:fr"
                                              << ""
                                              << ""
                                              << "ru_RU.UTF-8" << en << english;
    // ru_RU is cut down to ru just as in a locale's name, and en_GB after it is not reached.
    QTest::newRow("LANGUAGE with territories") << "ru_RU:en_GB"
                                               << ""
                                               << ""
                                               << "de_DE.UTF-8" << en << ru;
    // An entry "C" ends the search with Russian, although the "en" after it is translated.
    QTest::newRow("LANGUAGE C stands for the program's own") << "C:en"
                                                             << ""
                                                             << ""
                                                             << "en_US.UTF-8" << en << ru;
    // The empty entries before and after the colons are skipped, so "en" is the first that counts.
    QTest::newRow("LANGUAGE empty entries") << ":en:"
                                            << ""
                                            << ""
                                            << "ru_RU.UTF-8" << en << english;
    // With nothing but empty entries LANGUAGE counts as not set, and the locale decides: ru_RU
    // gives Russian.
    QTest::newRow("LANGUAGE only colons") << ":"
                                          << ""
                                          << ""
                                          << "ru_RU.UTF-8" << en << ru;

    // More translations: the territory's own first, then the language's.
    QTest::newRow("German translated") << ""
                                       << ""
                                       << ""
                                       << "de_AT.UTF-8" << more << "de";
    // The full name pt_BR is in the list and is returned with its territory, not shortened to pt.
    QTest::newRow("territory's own") << ""
                                     << ""
                                     << ""
                                     << "pt_BR.UTF-8" << more << "pt_BR";
    // Neither pt_PT nor pt is in the list, and pt_BR does not stand in for them, so the choice
    // falls to English.
    QTest::newRow("another territory's untranslated") << ""
                                                      << ""
                                                      << ""
                                                      << "pt_PT.UTF-8" << more << english;
    // "fr" is missing from the list, "de" is there: the search stops before "en".
    QTest::newRow("LANGUAGE's first translated") << "fr:de:en"
                                                 << ""
                                                 << ""
                                                 << "en_US.UTF-8" << more << "de";
}

void LanguageTest::chosenFromTheEnvironment() {
    // Each name and type fetched here has to match a column declared in the data method; a
    // mismatch shows up only when the test runs.
    QFETCH(QString, language);
    QFETCH(QString, lcAll);
    QFETCH(QString, lcMessages);
    QFETCH(QString, lang);
    QFETCH(QStringList, translations);
    QFETCH(QString, chosen);
    // The four strings fill LanguageEnvironment by position and have one type, so a swapped pair
    // would still compile and would test the wrong variable.
    QCOMPARE(quarrow::ChooseLanguage({language, lcAll, lcMessages, lang}, translations), chosen);
}

// Only strings are compared, so a QCoreApplication is enough and no display is needed.
QTEST_GUILESS_MAIN(LanguageTest)
#include "tst_language.moc"
