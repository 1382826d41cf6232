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
// that a rewrite can copy every line it does not change byte for byte.
class IniLineReader {
public:
    explicit IniLineReader(QIODevice& device) : device_(device) {}

    // The next raw line, false at the end. A line longer than the reader's
    // limit comes in pieces marked as oversized: plain data, never a key.
    bool Next(QByteArray& raw, bool& oversized);

    // The line's text: without its line end (LF or CRLF), and for the first
    // line without a UTF-8 byte-order mark.
    QByteArray TextOf(const QByteArray& raw) const;

private:
    QIODevice& device_;
    bool first_ = true;
    bool firstOfCurrent_ = false;
    bool insideLongLine_ = false;
    std::array<char, 8192> chunk_{};
};

}  // namespace quarrow
