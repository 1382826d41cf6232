/*
 * The constructor records and clears each listed variable before it applies the settings, and the
 * destructor walks the same list to write back or unset them. The environment belongs to the whole
 * process, so objects that overlap must be destroyed in reverse order of construction, as locals
 * are.
 */
#pragma once

#include <QByteArray>
#include <QMap>
#include <QStringList>

// Sets the language variables for one test ("NAME=value" each, the others
// unset), and puts back what the process had.
class LanguageVariables {
    // Only these four are saved and put back, so a setting should name no other variable.
    static constexpr const char* kVariables[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};

public:
    explicit LanguageVariables(const QStringList& settings) {
        for (const char* name : kVariables) {
            if (qEnvironmentVariableIsSet(name)) saved_[name] = qgetenv(name);
            qunsetenv(name);
        }
        for (const QString& setting : settings) {
            // Splits at the first "=": "LANG=C" gives the name LANG and the value C.
            const qsizetype equals = setting.indexOf(u'=');
            qputenv(setting.left(equals).toLatin1().constData(), setting.mid(equals + 1).toUtf8());
        }
    }
    ~LanguageVariables() {
        for (const char* name : kVariables) {
            if (saved_.contains(name))
                qputenv(name, saved_[name]);
            else
                qunsetenv(name);
        }
    }
    LanguageVariables(const LanguageVariables&) = delete;
    LanguageVariables& operator=(const LanguageVariables&) = delete;

private:
    // A name missing here was unset before, which is not the same as set to an empty value.
    QMap<QByteArray, QByteArray> saved_;
};
