#include "IniLines.h"

#include <QIODevice>

#include "RawText.h"

namespace quarrow {

namespace {

// Values are read at most 2047 characters long; lines far beyond that are
// kept, but not parsed, so that a huge file without line breaks costs no more
// memory than this.
constexpr qint64 kMaxParsedLine = 1024 * 1024;

QString Unquoted(QString value) {
    if (value.size() >= 2 && value.front() == value.back() &&
        (value.front() == u'"' || value.front() == u'\''))
        return value.mid(1, value.size() - 2);
    return value;
}

}  // namespace

IniLine ParseIniLine(const QByteArray& text) {
    const QString line = BytesToText(text).trimmed();
    IniLine result;
    if (line.startsWith(u';')) return result;
    if (line.startsWith(u'[')) {
        const qsizetype close = line.indexOf(u']');
        if (close < 0) return result;
        result.kind = IniLine::Kind::Section;
        result.name = line.mid(1, close - 1).trimmed();
        return result;
    }
    const qsizetype equals = line.indexOf(u'=');
    if (equals < 0) return result;
    result.kind = IniLine::Kind::Key;
    result.name = line.left(equals).trimmed();
    result.value = Unquoted(line.mid(equals + 1).trimmed());
    return result;
}

bool SameIniName(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool IniLineReader::Next(QByteArray& raw, bool& oversized) {
    raw.clear();
    bool complete = false;
    while (!complete && raw.size() < kMaxParsedLine) {
        const qint64 length = device_.readLine(chunk_.data(), qint64(chunk_.size()));
        if (length <= 0) break;
        raw.append(chunk_.data(), length);
        complete = raw.endsWith('\n') || device_.atEnd();
    }
    if (raw.isEmpty()) return false;
    firstOfCurrent_ = first_;
    first_ = false;
    complete = complete || device_.atEnd();
    oversized = insideLongLine_ || !complete;
    insideLongLine_ = !complete;
    return true;
}

QByteArray IniLineReader::TextOf(const QByteArray& raw) const {
    QByteArray text = raw;
    if (text.endsWith('\n')) text.chop(1);
    if (text.endsWith('\r')) text.chop(1);
    if (firstOfCurrent_ && text.startsWith("\xEF\xBB\xBF")) text.remove(0, 3);
    return text;
}

}  // namespace quarrow
