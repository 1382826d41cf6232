#!/usr/bin/env bash
# Usage: check-manual.sh <folder of the configured pages>
# Renders the manual pages as man and groff do for each kind of terminal, with every troff
# warning on, and fails on any warning: the English page under C (ASCII), C.UTF-8, en_US.UTF-8
# and groff's ascii, latin1 and utf8 devices, where the Russian captions must show as Cyrillic
# or a transliteration, never as blanks; the Russian page under ru_RU.UTF-8. Reports every
# fault it finds, not only the first.
set -uo pipefail

docs=$(cd "$1" && pwd)
english=$docs/Quarrow.1
russian=$docs/ru/Quarrow.1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# The locales man needs, made in the scratch folder: the machine's own do not matter.
mkdir -p "$scratch/locales"
for locale in en_US ru_RU; do
    localedef -i "$locale" -f UTF-8 "$scratch/locales/$locale.UTF-8" >"$scratch/localedef.log" 2>&1 ||
        fail "localedef could not make $locale.UTF-8: $(cat "$scratch/localedef.log")"
done

# Renders PAGE under LOCALE with warnings on; its warnings go to $scratch/warnings.
render_with_man() {  # LOCALE PAGE
    env -u LANGUAGE -u LC_MESSAGES LOCPATH="$scratch/locales" LC_ALL="$1" LANG="$1" \
        MANWIDTH=80 man --warnings=w -l "$2" 2>"$scratch/warnings" | col -b
}

# The page is ASCII, so that no terminal's character set can turn it into other letters.
if LC_ALL=C grep -qP '[^\x00-\x7F]' "$english"; then
    fail "the English page holds other than ASCII: $(LC_ALL=C grep -nP '[^\x00-\x7F]' "$english")"
fi

check_english() {  # HOW TEXT: the page as rendered
    local how=$1 text=$2
    [[ -s $scratch/warnings ]] && fail "$how warns: $(head -c 2000 "$scratch/warnings")"
    [[ $text == *"QUARROW(1)"* && $text == *"part of name ("* ]] ||
        fail "$how rendered no page: ${text:0:300}"
    # A caption the device cannot show would leave "( )".
    local blank
    blank=$(grep -nE '\( *\)' <<<"$text")
    [[ -z $blank ]] || fail "$how leaves captions blank: $blank"
}

for locale in C POSIX C.UTF-8 en_US.UTF-8; do
    text=$(render_with_man "$locale" "$english")
    check_english "man under $locale" "$text"
    case $locale in
        C | POSIX)
            [[ $text == *"part of name (chast' imeni)"* && $text == *"(Otkryt' papku)"* ]] ||
                fail "man under $locale does not transliterate the Russian captions"
            LC_ALL=C grep -qP '[^\x00-\x7F]' <<<"$text" &&
                fail "man under $locale writes other than ASCII"
            ;;
        *)
            [[ $text == *"part of name (часть имени)"* && $text == *"(Открыть папку)"* ]] ||
                fail "man under $locale does not show the Russian captions in Cyrillic"
            ;;
    esac
done

for device in ascii latin1 utf8; do
    text=$(groff -ww -T"$device" -man "$english" 2>"$scratch/warnings" | col -b)
    check_english "groff -T$device" "$text"
done

text=$(render_with_man ru_RU.UTF-8 "$russian")
[[ -s $scratch/warnings ]] && fail "the Russian page warns: $(head -c 2000 "$scratch/warnings")"
[[ $text == *"ОПИСАНИЕ"* && $text == *"часть имени"* ]] || fail "the Russian page reads: ${text:0:300}"

if ((failures > 0)); then
    echo "$failures manual page check(s) failed" >&2
    exit 1
fi
echo "both manual pages render without a warning, the Russian captions readable everywhere"
