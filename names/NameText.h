#pragma once

#include <string>
#include <string_view>

namespace quarrow {

// The one conversion between names as the file system holds them (bytes,
// UTF-8 as a rule) and text. A byte outside any valid UTF-8 sequence becomes
// the lone surrogate U+DC00 + byte, so NameBytes(DisplayName(b)) == b for every
// b: a folder with such a name survives the folder field and the settings file.
std::u16string DisplayName(std::string_view bytes);
std::string NameBytes(std::u16string_view text);

// The name as a read-only view shows it: a stray byte as U+FFFD, control
// characters as their visible pictures (U+2400 block), bidirectional
// overrides and isolates as bracketed markers instead of being applied, and
// every other character that shows nothing (zero-width spaces and joiners,
// direction marks, the soft hyphen...) as a bracketed marker too ("‹ZWSP›",
// "‹U+2063›"), so that no name can pose as another ("evil<RLO>txt.exe" stays
// in that order, "zero<ZWSP>width" is not "zerowidth").
std::u16string VisibleName(std::string_view bytes);

}  // namespace quarrow
