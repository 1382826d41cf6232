/*
 * Collects sections and keys in one pass, then answers lookups from memory without touching the
 * file again. Read keeps the repeated names it meets in file order, and Find makes the first one
 * count.
 */
#include "IniValues.h"

#include "IniLines.h"

#include <QIODevice>

namespace quarrow {

namespace {

constexpr int kMaxReadCharacters = 2047;

// A surrogate pair counts as one character and is never split: a pair followed by "ab", cut to 2,
// keeps three UTF-16 units.
QString FirstCharacters(const QString& text, int count) {
    qsizetype end = 0;
    for (int taken = 0; end < text.size() && taken < count; ++taken) {
        const bool pair =
            text[end].isHighSurrogate() && end + 1 < text.size() && text[end + 1].isLowSurrogate();
        end += pair ? 2 : 1;
    }
    return text.left(end);
}

}  // namespace

IniValues IniValues::Read(QIODevice& in, const QString* onlySection) {
    IniValues values;
    IniLineReader reader(in);
    QByteArray raw;
    Section* current = nullptr;
    while (reader.Next(raw)) {
        // Parsed on its own, a later piece of a long line could pass for a key or a header.
        if (reader.Continues()) continue;
        const IniLine line = ParseIniLine(reader.TextOf(raw));
        if (line.kind == IniLine::Kind::Section) {
            if (onlySection && current) break;
            current = nullptr;
            if (onlySection && !SameIniName(line.name, *onlySection)) continue;
            values.sections_.push_back({line.name, {}});
            // The pointer survives the vector's growth because it is set anew after each
            // push_back.
            current = &values.sections_.back();
        } else if (current && line.kind == IniLine::Kind::Key) {
            // A character takes at most two units, so 4094 units are enough for 2047 characters.
            const QString value =
                reader.GoesOn() ? reader.LongValue(raw, 2 * kMaxReadCharacters) : line.value;
            current->keys.emplace_back(line.name, FirstCharacters(value, kMaxReadCharacters));
        }
    }
    return values;
}

std::optional<QString> IniValues::Find(const QString& section, const QString& key) const {
    for (const Section& s : sections_) {
        if (!SameIniName(s.name, section)) continue;
        for (const auto& [name, value] : s.keys)
            if (SameIniName(name, key)) return value;
        // A later section of the same name is not searched for a key the first one lacks.
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace quarrow
