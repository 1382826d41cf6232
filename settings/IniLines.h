#pragma once

#include <QByteArray>
#include <QString>

#include <array>

class QIODevice;

namespace quarrow {

// One line of a settings file as the lookups see it.
struct IniLine {
    enum class Kind { Other, Section, Key };
    Kind kind = Kind::Other;
    QString name;   // the section's name, or the key as spelled in the file
    QString value;  // a key's value without surrounding blanks and quotes
};

// Classifies one line's text, given without its line end.
IniLine ParseIniLine(const QByteArray& text);

bool SameIniName(const QString& a, const QString& b);

// Reads a settings file line by line, each line with its own line end, so
// that a rewrite can copy every line it does not change byte for byte. A line
// longer than the reader's limit (1 MiB) comes in pieces, so that no line is
// ever held whole; its kind and name are those of its first piece.
class IniLineReader {
public:
    explicit IniLineReader(QIODevice& device) : device_(device) {}

    // The next raw line, or piece of a long one; false at the end.
    bool Next(QByteArray& raw);
    // The last piece read continues a line begun in an earlier one.
    bool Continues() const { return continues_; }
    // More of the line follows the last piece read.
    bool GoesOn() const { return goesOn_; }

    // The line's text: without its line end (LF or CRLF), and for the first
    // line without a UTF-8 byte-order mark.
    QByteArray TextOf(const QByteArray& raw) const;

    // The value of the key line whose first piece `head` was just read and
    // goes on: trimmed and unquoted as a short line's value is, of which at
    // least the first `keep` UTF-16 units are kept. Reads the rest of the line.
    QString LongValue(const QByteArray& head, qsizetype keep);

private:
    QIODevice& device_;
    bool first_ = true;
    bool firstOfCurrent_ = false;
    bool continues_ = false;
    bool goesOn_ = false;
    std::array<char, 8192> chunk_{};
};

}  // namespace quarrow
