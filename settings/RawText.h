#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace quarrow {

// The Qt face of the name codec (search/NameText.h). File names, and so the
// folder stored in the settings file, are bytes: UTF-8 as a rule, but not
// always. Each byte that is not part of a valid UTF-8 sequence becomes the lone
// surrogate U+DC00 + byte, so that such a name survives the trip through a
// text field and the settings file and back.
QString BytesToText(QByteArrayView raw);
QByteArray TextToBytes(const QString& text);

// A name as a list, a label or a tooltip shows it: stray bytes as U+FFFD,
// control characters as their pictures, bidirectional controls as markers.
QString VisibleText(QByteArrayView raw);

}  // namespace quarrow
