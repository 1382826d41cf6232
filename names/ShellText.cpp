#include "ShellText.h"

#include "Utf8.h"

#include <utility>

namespace quarrow {

namespace {

bool IsControl(char32_t unit) {
    return unit < 0x20 || (unit >= 0x7F && unit <= 0x9F);
}

// What a terminal or a shell would act on, or replace.
bool NeedsEscape(char32_t unit) {
    return IsControl(unit) || utf8::IsStray(unit);
}

// The escapes bash and ls give a name; every other byte goes in octal.
char NamedEscape(char byte) {
    static constexpr std::pair<char, char> kNamed[] = {
        {'\a', 'a'}, {'\b', 'b'}, {'\t', 't'}, {'\n', 'n'}, {'\v', 'v'}, {'\f', 'f'}, {'\r', 'r'}};
    for (const auto& [control, letter] : kNamed)
        if (byte == control) return letter;
    return 0;
}

void AppendEscaped(std::string_view bytes, std::string& out) {
    for (const char byte : bytes) {
        out += '\\';
        if (const char letter = NamedEscape(byte)) {
            out += letter;
            continue;
        }
        const auto value = static_cast<unsigned char>(byte);
        out += char('0' + (value >> 6));
        out += char('0' + ((value >> 3) & 7));
        out += char('0' + (value & 7));
    }
}

}  // namespace

std::string ShellText(std::string_view path) {
    bool plain = true;
    for (std::size_t pos = 0; plain && pos < path.size();) {
        char32_t unit;
        pos += utf8::Next(path, pos, unit);
        plain = !NeedsEscape(unit);
    }
    if (plain) return std::string(path);

    // Runs of ordinary characters in '...', runs of the others in $'...'.
    enum class Quote { None, Plain, Escapes } open = Quote::None;
    std::string out;
    for (std::size_t pos = 0; pos < path.size();) {
        char32_t unit;
        const std::size_t length = utf8::Next(path, pos, unit);
        const std::string_view bytes = path.substr(pos, length);
        pos += length;
        if (NeedsEscape(unit)) {
            if (open == Quote::None) out += "''";  // as ls begins such a name
            if (open == Quote::Plain) out += '\'';
            if (open != Quote::Escapes) out += "$'";
            open = Quote::Escapes;
            AppendEscaped(bytes, out);
            continue;
        }
        if (open == Quote::Escapes) out += '\'';
        if (open != Quote::Plain) out += '\'';
        open = Quote::Plain;
        if (unit == U'\'') {
            out += "'\\''";
        } else {
            out += bytes;
        }
    }
    out += '\'';
    return out;
}

}  // namespace quarrow
