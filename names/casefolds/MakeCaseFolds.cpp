// Writes the case-folding table the search core is built with: every code
// point whose simple case fold differs from itself, as Qt folds it. Run at
// build time, so that the search core (and quarrow-walk) need no Qt at run
// time and fold characters by table.
#include <QChar>
#include <cstdio>

namespace {

// The UTF-8 bytes of a character of the Basic Multilingual Plane.
int Encode(char32_t u, unsigned char* out) {
    if (u < 0x80) {
        out[0] = static_cast<unsigned char>(u);
        return 1;
    }
    if (u < 0x800) {
        out[0] = static_cast<unsigned char>(0xC0 | (u >> 6));
        out[1] = static_cast<unsigned char>(0x80 | (u & 0x3F));
        return 2;
    }
    out[0] = static_cast<unsigned char>(0xE0 | (u >> 12));
    out[1] = static_cast<unsigned char>(0x80 | ((u >> 6) & 0x3F));
    out[2] = static_cast<unsigned char>(0x80 | (u & 0x3F));
    return 3;
}

}  // namespace

int main() {
    std::puts("// Generated at build time by MakeCaseFolds from Qt's case folding.");
    // Characters of two bytes, most of those in names, each with its fold and
    // the fold's bytes, by direct index.
    std::puts("constexpr TwoByteFold kTwoByteFolds[0x800 - 0x80] = {");
    for (char32_t u = 0x80; u < 0x800; ++u) {
        const char32_t folded = QChar::toCaseFolded(u);
        unsigned char bytes[3] = {};
        const int length = Encode(folded, bytes);
        std::printf("    {0x%X, %d, {'\\x%02X', '\\x%02X', '\\x%02X'}},\n", unsigned(folded),
                    length, bytes[0], bytes[1], bytes[2]);
    }
    std::puts("};");
    std::puts("constexpr CaseFold kCaseFolds[] = {");
    for (char32_t u = 0x800; u <= 0x10FFFF; ++u) {
        if (u >= 0xD800 && u <= 0xDFFF) continue;
        const char32_t folded = QChar::toCaseFolded(u);
        if (folded != u) std::printf("    {0x%X, 0x%X},\n", unsigned(u), unsigned(folded));
    }
    std::puts("};");
    return 0;
}
