#pragma once

#include <QString>
#include <QStringList>
#include <memory>

class QTranslator;

namespace quarrow {

// The variables a process's language of messages comes from, as gettext reads
// them; an empty one counts as unset.
struct LanguageEnvironment {
    QString language;    // LANGUAGE: languages by preference, "ru:en"
    QString lcAll;       // LC_ALL
    QString lcMessages;  // LC_MESSAGES
    QString lang;        // LANG

    static LanguageEnvironment FromProcess();
};

// The program's own texts are Russian; a translation is named by its
// language, "en" or "pt_BR".
inline const QString kOwnLanguage = QStringLiteral("ru");

// The language the windows speak, from the environment alone: the first of
// LC_ALL, LC_MESSAGES and LANG that is set is the locale; where it is C or
// POSIX (with or without a codeset, C.UTF-8) or none is set, no language was
// asked for and LANGUAGE is ignored, as gettext does: the program's own
// Russian. Otherwise LANGUAGE, where set, lists the languages to try in turn,
// and the locale's language is the only one where it is not. The first that is
// Russian or has a translation wins ("pt_BR.UTF-8" tries "pt_BR", then "pt";
// "C" in the list stands for the program's own texts); where none does, the
// language asked for has no translation yet and the windows speak English.
QString ChooseLanguage(const LanguageEnvironment& environment, const QStringList& translations);

// The translations built into the program.
QStringList BuiltInTranslations();

// The built-in translation into `language`, installed into the application
// until it goes; nothing for the program's own language or one without a
// translation.
std::unique_ptr<QTranslator> InstallTranslation(const QString& language);

}  // namespace quarrow
