#include "IniLines.h"

#include <QIODevice>

#include "RawText.h"

namespace quarrow {

namespace {

// Lines far longer than any value that is read are taken in pieces of this
// size, so that a huge file without line breaks costs no more memory.
constexpr qint64 kMaxParsedLine = 1024 * 1024;

QString Unquoted(QString value) {
    if (value.size() >= 2 && value.front() == value.back() &&
        (value.front() == u'"' || value.front() == u'\''))
        return value.mid(1, value.size() - 2);
    return value;
}

// How much of `bytes` ends with a whole UTF-8 sequence: a sequence cut off at
// the end of a piece is decoded with the next one.
qsizetype WholeSequences(QByteArrayView bytes) {
    for (qsizetype back = 1; back <= 3 && back <= bytes.size(); ++back) {
        const auto byte = static_cast<unsigned char>(bytes[bytes.size() - back]);
        if ((byte & 0xC0) == 0x80) continue;
        const qsizetype length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return length > back ? bytes.size() - back : bytes.size();
    }
    return bytes.size();
}

// A value that arrives in pieces, trimmed and unquoted as ParseIniLine does,
// of which only the beginning is kept.
class ValueHead {
public:
    // One unit more than asked for: an opening quote may go.
    explicit ValueHead(qsizetype keep) : keep_(keep + 1) {}

    void Add(QStringView text) {
        for (const QChar c : text) {
            if (length_ == 0 && c.isSpace()) continue;
            if (kept_.size() < keep_) kept_.append(c);
            ++length_;
            if (!c.isSpace()) {
                trimmedLength_ = length_;
                last_ = c;
            }
        }
    }

    QString Value() const {
        QString value = kept_.left(trimmedLength_);
        const bool quoted =
            trimmedLength_ >= 2 && value.front() == last_ && (last_ == u'"' || last_ == u'\'');
        if (quoted) {
            value.remove(0, 1);
            if (trimmedLength_ - 2 < value.size()) value.truncate(trimmedLength_ - 2);
        }
        return value;
    }

private:
    qsizetype keep_;
    QString kept_;
    qint64 length_ = 0;         // units after the leading blanks
    qint64 trimmedLength_ = 0;  // up to the last unit that is no blank
    QChar last_;
};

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

bool IniLineReader::Next(QByteArray& raw) {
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
    continues_ = goesOn_;
    goesOn_ = !complete && !device_.atEnd();
    return true;
}

QString IniLineReader::LongValue(const QByteArray& head, qsizetype keep) {
    ValueHead value(keep);
    QByteArray bytes = head.mid(head.indexOf('=') + 1);
    QByteArray piece;
    for (;;) {
        const bool last = !goesOn_;
        const qsizetype whole = last ? bytes.size() : WholeSequences(bytes);
        value.Add(BytesToText(QByteArrayView(bytes).first(whole)));
        bytes.remove(0, whole);
        if (last || !Next(piece)) break;
        bytes += piece;
    }
    return value.Value();
}

QByteArray IniLineReader::TextOf(const QByteArray& raw) const {
    QByteArray text = raw;
    if (text.endsWith('\n')) text.chop(1);
    if (text.endsWith('\r')) text.chop(1);
    if (firstOfCurrent_ && text.startsWith("\xEF\xBB\xBF")) text.remove(0, 3);
    return text;
}

}  // namespace quarrow
