/*
 * Picks the language of the windows from environment variables and loads its translation from the
 * program's resources. BuiltInTranslations lists what ChooseLanguage may pick from, and
 * InstallTranslation takes the result. The resources must be registered and the application object
 * made before this.
 */
#include "Language.h"

#include <QCoreApplication>
#include <QDir>
#include <QTranslator>

namespace quarrow {

namespace {

const QString kTranslations = QStringLiteral(":/quarrow/translations");
const QString kPrefix = QStringLiteral("quarrow_");

bool NoLanguage(const QString& locale) {
    return locale == u"C" || locale == u"POSIX" || locale.startsWith(QStringLiteral("C."));
}

// "de_AT.UTF-8@euro" as the names to look for: "de_AT", then "de".
QStringList Candidates(QString name) {
    name.truncate(name.indexOf(u'@') >= 0 ? name.indexOf(u'@') : name.size());
    name.truncate(name.indexOf(u'.') >= 0 ? name.indexOf(u'.') : name.size());
    QStringList names{name};
    const qsizetype territory = name.indexOf(u'_');
    // Greater than 0, so that a leading underscore does not add an empty name.
    if (territory > 0) names << name.left(territory);
    return names;
}

}  // namespace

LanguageEnvironment LanguageEnvironment::FromProcess() {
    return {qEnvironmentVariable("LANGUAGE"), qEnvironmentVariable("LC_ALL"),
            qEnvironmentVariable("LC_MESSAGES"), qEnvironmentVariable("LANG")};
}

QString ChooseLanguage(const LanguageEnvironment& environment, const QStringList& translations) {
    QString locale;
    for (const QString* variable :
         {&environment.lcAll, &environment.lcMessages, &environment.lang}) {
        if (!variable->isEmpty()) {
            locale = *variable;
            break;
        }
    }
    // Decided before LANGUAGE is looked at: LANG=C with LANGUAGE=en, the other two unset, still
    // gives "ru".
    if (locale.isEmpty() || NoLanguage(locale)) return kOwnLanguage;
    QStringList wanted = environment.language.split(u':', Qt::SkipEmptyParts);
    if (wanted.isEmpty()) wanted << locale;
    for (const QString& language : wanted) {
        // Ends the search: with only an "en" translation, "fr:C:en" gives "ru" and never reaches
        // "en".
        if (NoLanguage(language)) return kOwnLanguage;
        for (const QString& name : Candidates(language)) {
            if (name == kOwnLanguage || translations.contains(name)) return name;
        }
    }
    return QStringLiteral("en");
}

QStringList BuiltInTranslations() {
    QStringList languages;
    // The prefix takes 8 characters and ".qm" 3, so "quarrow_pt_BR.qm" becomes "pt_BR".
    for (const QString& file :
         QDir(kTranslations).entryList({kPrefix + QStringLiteral("*.qm")}, QDir::Files))
        languages << file.mid(kPrefix.size()).chopped(3);
    return languages;
}

std::unique_ptr<QTranslator> InstallTranslation(const QString& language) {
    if (language == kOwnLanguage) return nullptr;
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(kPrefix + language, kTranslations)) return nullptr;
    // The application does not take ownership, and a destroyed translator removes itself from it,
    // so the caller must keep the returned pointer while the texts are needed.
    QCoreApplication::installTranslator(translator.get());
    return translator;
}

}  // namespace quarrow
