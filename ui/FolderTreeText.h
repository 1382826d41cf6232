#pragma once

#include <QByteArray>
#include <QString>

namespace quarrow {

// File names are bytes; UTF-8 as a rule, but not always. Each byte that is not
// part of a valid UTF-8 sequence becomes the lone surrogate U+DC00 + byte, so
// that a path read from disk survives the trip through a text field and back.
QString RawPathToText(const QByteArray& raw);
QByteArray TextToRawPath(const QString& text);

}  // namespace quarrow
