#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <string>
#include <string_view>

#include "NameText.h"

namespace quarrow {

// The Qt face of the name codec (NameText.h). File names, and so the folder
// stored in the settings file, are bytes: UTF-8 as a rule, but not always.
// Each byte that is not part of a valid UTF-8 sequence becomes the lone
// surrogate U+DC00 + byte, so that such a name survives the trip through a
// text field and the settings file and back.
//
// Inline, so that the codec's library itself needs no Qt: only the code that
// already works in Qt's types pays for them.

namespace detail {

inline std::string_view View(QByteArrayView raw) {
    return {raw.data(), static_cast<std::size_t>(raw.size())};
}

// Not QString::fromUtf16, which would take a leading U+FEFF for a byte-order mark.
inline QString FromUtf16(const std::u16string& text) {
    return QString(reinterpret_cast<const QChar*>(text.data()), qsizetype(text.size()));
}

}  // namespace detail

inline QString BytesToText(QByteArrayView raw) {
    return detail::FromUtf16(DisplayName(detail::View(raw)));
}

inline QByteArray TextToBytes(const QString& text) {
    const std::string bytes =
        NameBytes({reinterpret_cast<const char16_t*>(text.utf16()), std::size_t(text.size())});
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

// A name as a list, a label or a tooltip shows it: stray bytes as U+FFFD,
// control characters as their pictures, bidirectional controls as markers.
inline QString VisibleText(QByteArrayView raw) {
    return detail::FromUtf16(VisibleName(detail::View(raw)));
}

}  // namespace quarrow
