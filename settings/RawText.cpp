/*
 * Passes text between Qt's strings and the name codec's standard ones, with explicit lengths both
 * ways, so that a NUL inside a name does not cut it short.
 */
#include "RawText.h"

#include <string_view>

#include "NameText.h"

namespace quarrow {

namespace {

std::string_view View(QByteArrayView raw) {
    return {raw.data(), static_cast<std::size_t>(raw.size())};
}

// Not QString::fromUtf16, which would take a leading U+FEFF for a byte-order mark.
QString FromUtf16(const std::u16string& text) {
    // Copies unit by unit, so the lone surrogates that stand for stray bytes stay as they are.
    return QString(reinterpret_cast<const QChar*>(text.data()), qsizetype(text.size()));
}

}  // namespace

QString BytesToText(QByteArrayView raw) {
    return FromUtf16(DisplayName(View(raw)));
}

QByteArray TextToBytes(const QString& text) {
    const std::string bytes =
        NameBytes({reinterpret_cast<const char16_t*>(text.utf16()), std::size_t(text.size())});
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

QString VisibleText(QByteArrayView raw) {
    return FromUtf16(VisibleName(View(raw)));
}

}  // namespace quarrow
