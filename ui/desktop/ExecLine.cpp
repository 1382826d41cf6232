/*
 * Splits an Exec line into a program and its arguments in one pass. ExecArguments keeps track of
 * quotes and escapes and hands characters, blanks and field codes to Arguments, which closes an
 * argument at a blank or at the end. Inserted text is not scanned again, so "app --x=%f" with "/a
 * b" gives "app" and "--x=/a b".
 */
#include "ExecLine.h"

#include <QFile>

#include "EntryPath.h"
#include "MimeApps.h"

namespace quarrow {

namespace {

// Builds the arguments one character at a time.
class Arguments {
public:
    // Keeps a reference to the entry, which must outlive this object.
    Arguments(const DesktopEntry& entry, const QByteArray& path)
        : entry_(entry),
          path_(QFile::decodeName(path)),
          url_(QString::fromLatin1(FileUrl(path).toEncoded())) {}

    void Blank() { End(); }
    void Literal(QChar c) {
        current_ += c;
        started_ = true;
    }
    void OpenQuote() { started_ = true; }

    void FieldCode(QChar code) {
        switch (code.unicode()) {
            case 'f':
            case 'F':
                Insert(path_);
                break;
            case 'u':
            case 'U':
                Insert(url_);
                break;
            case 'c':
                Text(entry_.name);
                break;
            case 'k':
                Text(entry_.file);
                break;
            case 'i':
                // The option makes two arguments of its own, so the code is dropped when it stands
                // inside an argument that has begun.
                if (!entry_.icon.isEmpty() && current_.isEmpty())
                    arguments_ << QStringLiteral("--icon") << entry_.icon;
                break;
            case '%':
                Literal(u'%');
                break;
            default:  // deprecated or unknown: dropped
                break;
        }
    }

    QStringList Finish() {
        End();
        // "app --new" thus becomes "app", "--new" and the path.
        if (!hadFile_ && !arguments_.isEmpty()) arguments_ << path_;
        return arguments_;
    }

private:
    void Text(const QString& text) {
        current_ += text;
        started_ = true;
    }
    void Insert(const QString& text) {
        Text(text);
        hadFile_ = true;
    }
    void End() {
        // A run of blanks adds no empty arguments, while "" in quotes adds one.
        if (started_ || !current_.isEmpty()) arguments_ << current_;
        current_.clear();
        started_ = false;
    }

    const DesktopEntry& entry_;
    QString path_;
    QString url_;
    QStringList arguments_;
    QString current_;
    bool started_ = false;  // a quote makes even an empty argument one
    bool hadFile_ = false;
};

bool EscapedInQuotes(QChar c) {
    return c == u'"' || c == u'`' || c == u'$' || c == u'\\';
}

}  // namespace

std::optional<QStringList> ExecArguments(const DesktopEntry& entry, const QByteArray& path) {
    Arguments arguments(entry, path);
    const QString& line = entry.exec;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (quoted) {
            // Inside quotes a backslash goes only before the four characters of EscapedInQuotes,
            // and a percent sign is plain text.
            if (c == u'"')
                quoted = false;
            else if (c == u'\\' && i + 1 < line.size() && EscapedInQuotes(line[i + 1]))
                arguments.Literal(line[++i]);
            else
                arguments.Literal(c);
        } else if (c == u'"') {
            quoted = true;
            arguments.OpenQuote();
        } else if (c == u' ' || c == u'\t') {
            arguments.Blank();
        } else if (c == u'%' && i + 1 < line.size()) {
            arguments.FieldCode(line[++i]);
        } else {
            arguments.Literal(c);
        }
    }
    if (quoted) return std::nullopt;
    QStringList result = arguments.Finish();
    // Callers take the first argument as the program without a check, so it must exist and not be
    // empty.
    if (result.isEmpty() || result.first().isEmpty()) return std::nullopt;
    return result;
}

}  // namespace quarrow
