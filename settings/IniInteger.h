#pragma once

#include <QString>
#include <QStringView>

namespace quarrow {

// A stored integer text as a 32-bit number: leading spaces, one optional sign,
// then decimal digits or a hexadecimal prefix ("$", "x", "X", "0x", "0X") with
// at most eight significant digits taken as a signed 32-bit pattern. Any other
// text, or a value out of range, gives the default.
int ParseIniInteger(QStringView text, int defaultValue);

// A switch is stored as an integer: 1 or 0 written, any number but 0 read as on.
bool ParseIniBool(QStringView text, bool defaultValue);
QString IniBoolText(bool value);

}  // namespace quarrow
