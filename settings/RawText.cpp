#include "RawText.h"

namespace quarrow {
namespace {

constexpr char16_t kEscapeBase = 0xDC00;

// Length of the valid UTF-8 sequence starting at s[i], or 0 when it is invalid.
int ValidSequenceLength(const QByteArray& s, qsizetype i) {
    const auto byte = [&](qsizetype k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = byte(i);
    int len = 0;
    char32_t cp = 0;
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) {
        len = 2;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        len = 3;
        cp = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        len = 4;
        cp = lead & 0x07;
    } else {
        return 0;
    }
    if (i + len > s.size()) return 0;
    for (int k = 1; k < len; ++k) {
        const unsigned char c = byte(i + k);
        if ((c & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (c & 0x3F);
    }
    const bool overlong = (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
    const bool surrogate = cp >= 0xD800 && cp <= 0xDFFF;
    if (overlong || surrogate || cp > 0x10FFFF) return 0;
    return len;
}

}  // namespace

QString BytesToText(const QByteArray& raw) {
    QString text;
    text.reserve(raw.size());
    qsizetype i = 0;
    while (i < raw.size()) {
        qsizetype run = i;
        while (run < raw.size()) {
            const int len = ValidSequenceLength(raw, run);
            if (len == 0) break;
            run += len;
        }
        if (run > i) text += QString::fromUtf8(raw.constData() + i, run - i);
        if (run < raw.size()) {
            text += QChar(char16_t(kEscapeBase + static_cast<unsigned char>(raw[run])));
            ++run;
        }
        i = run;
    }
    return text;
}

QByteArray TextToBytes(const QString& text) {
    QByteArray raw;
    raw.reserve(text.size());
    qsizetype plain = 0;  // start of the run not yet converted
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        const bool escaped = u >= kEscapeBase + 0x80 && u <= kEscapeBase + 0xFF &&
                             (i == 0 || !text[i - 1].isHighSurrogate());
        if (!escaped) continue;
        raw += QStringView(text).mid(plain, i - plain).toUtf8();
        raw += char(u - kEscapeBase);
        plain = i + 1;
    }
    raw += QStringView(text).mid(plain).toUtf8();
    return raw;
}

}  // namespace quarrow
