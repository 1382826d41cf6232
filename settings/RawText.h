#pragma once

#include <QByteArray>
#include <QString>

namespace quarrow {

// File names, and so the folder stored in the settings file, are bytes: UTF-8 as
// a rule, but not always. Each byte that is not part of a valid UTF-8 sequence
// becomes the lone surrogate U+DC00 + byte, so that such a name survives the
// trip through a text field and the settings file and back.
QString BytesToText(const QByteArray& raw);
QByteArray TextToBytes(const QString& text);

}  // namespace quarrow
