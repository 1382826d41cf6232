#!/usr/bin/env bash
# Usage: check-install.sh <build dir>
# Installs the build into a scratch root the way the package does (prefix /usr under DESTDIR),
# checks what landed and runs the desktop validators and man on it, checks that installing it
# leaves the desktop's choice of program for folders alone, then packs the same build tree
# with CPack, checks the .deb and runs lintian on it. Reports every fault it finds, not only
# the first.
set -uo pipefail

build=$(cd "$1" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
root=$scratch/root
app=org.quarrow.Quarrow
failures=0

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# Everything a user's machine gets, and nothing more: no tests, benchmarks, quarrow-walk or
# GoogleTest headers and libraries.
expected_files() {
    LC_ALL=C sort <<EOF
usr/bin/Quarrow
usr/libexec/quarrow/quarrow-reader
usr/share/applications/$app.desktop
usr/share/doc/quarrow/changelog.gz
usr/share/doc/quarrow/copyright
usr/share/icons/hicolor/128x128/apps/$app.png
usr/share/icons/hicolor/32x32/apps/$app.png
usr/share/icons/hicolor/48x48/apps/$app.png
usr/share/icons/hicolor/64x64/apps/$app.png
usr/share/icons/hicolor/scalable/apps/$app.svg
usr/share/kio/servicemenus/$app.desktop
usr/share/man/man1/Quarrow.1.gz
usr/share/man/ru/man1/Quarrow.1.gz
usr/share/metainfo/$app.metainfo.xml
usr/share/nemo/actions/$app.nemo_action
EOF
}

# $1 names the listing; stdin holds one path per line. Not in a pipeline: it counts failures.
check_file_list() {
    local diffs
    if ! diffs=$(diff <(expected_files) <(LC_ALL=C sort)); then
        fail "$1 differs from the expected files ('<' missing, '>' unexpected):"
        echo "$diffs" >&2
    fi
}

# Prints "width height colour-type palette-entries" of a PNG file.
png_info() {
    python3 - "$1" <<'EOF'
import struct, sys
data = open(sys.argv[1], "rb").read()
assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
width, height, _, colour_type = struct.unpack(">IIBB", data[16:26])
pos, palette = 8, 0
while pos < len(data):
    length, tag = struct.unpack(">I4s", data[pos:pos + 8])
    if tag == b"PLTE":
        palette = length // 3
    pos += 12 + length
print(width, height, colour_type, palette)
EOF
}

desktop_key() {  # KEY [FILE]
    sed -n "s/^$1=//p" "${2:-$root/usr/share/applications/$app.desktop}"
}

check_installed_tree() {
    if ! DESTDIR=$root cmake --install "$build" --prefix /usr >"$scratch/install.log" 2>&1; then
        cat "$scratch/install.log" >&2
        fail "cmake --install failed"
        return
    fi
    check_file_list "installed tree" < <(cd "$root" && find . -type f -o -type l | sed 's|^\./||')
    [[ -x $root/usr/bin/Quarrow ]] || fail "usr/bin/Quarrow is not executable"
    [[ -x $root/usr/libexec/quarrow/quarrow-reader ]] ||
        fail "usr/libexec/quarrow/quarrow-reader is not executable"

    local exec_name icon_name
    exec_name=$(desktop_key Exec)
    [[ -x $root/usr/bin/${exec_name%% *} ]] || fail "desktop Exec=$exec_name is not in usr/bin"
    icon_name=$(desktop_key Icon)
    [[ $icon_name == "$app" ]] || fail "desktop Icon=$icon_name, the icons are named $app"
    [[ -z $(desktop_key MimeType) ]] || fail "the desktop entry claims $(desktop_key MimeType)"
    check_folder_actions

    local size info
    for size in 32 48 64 128; do
        info=$(png_info "$root/usr/share/icons/hicolor/${size}x${size}/apps/$app.png") ||
            fail "${size}x${size} icon is unreadable"
        [[ $info == "$size $size "* ]] || fail "${size}x${size} icon has size/type/palette $info"
    done
    local colour_type palette icon32=$root/usr/share/icons/hicolor/32x32/apps/$app.png
    read -r _ _ colour_type palette < <(png_info "$icon32")
    [[ $colour_type == 3 && $palette -le 16 ]] ||
        fail "32x32 icon must be a palette of at most 16 colours (type $colour_type, $palette)"
}

# "Search here" in a folder's menu: each action runs the installed program with the folder after
# "--", for folders only.
check_folder_actions() {
    local kde=$root/usr/share/kio/servicemenus/$app.desktop nemo=$root/usr/share/nemo/actions
    nemo=$nemo/$app.nemo_action
    [[ $(desktop_key Type "$kde") == Service &&
        $(desktop_key X-KDE-ServiceTypes "$kde") == KonqPopupMenu/Plugin &&
        $(desktop_key MimeType "$kde") == "inode/directory;" ]] ||
        fail "the KDE service menu is no folder action: $(tr '\n' ' ' <"$kde")"
    [[ $(desktop_key Selection "$nemo") == s && $(desktop_key Extensions "$nemo") == "dir;" ]] ||
        fail "the Nemo action is not for one folder: $(tr '\n' ' ' <"$nemo")"
    local file exec
    for file in "$kde" "$nemo"; do
        exec=$(desktop_key Exec "$file")
        [[ -x $root/usr/bin/${exec%% *} && $exec == *" -- %"[fF] ]] ||
            fail "${file#"$root"/} runs $exec"
    done
}

# What a desktop picks for folders, from the package's applications folder beside a stand-in
# file manager's, with the package's folder first: installing must change nothing.
check_folder_default() {
    local xdg=$scratch/xdg manager=stand-in-files.desktop
    mkdir -p "$xdg/files/applications" "$xdg/home" "$xdg/config" "$xdg/quarrow"
    cp -r "$root/usr/share/applications" "$xdg/quarrow/"
    printf '[Desktop Entry]\nType=Application\nName=Files\nExec=true %%U\nMimeType=%s;\n' \
        inode/directory >"$xdg/files/applications/$manager"
    # A copy that claims folders shows that the checks below can tell. GIO takes a program only
    # when it finds it on the PATH.
    mkdir -p "$xdg/claiming/applications"
    { cat "$xdg/quarrow/applications/$app.desktop" && echo 'MimeType=inode/directory;'; } \
        >"$xdg/claiming/applications/$app.desktop"
    local dir
    for dir in files quarrow claiming; do update-desktop-database "$xdg/$dir/applications"; done
    in_desktop() {  # DATA_DIR COMMAND...
        local data=$1
        shift
        env -i PATH="$root/usr/bin:$PATH" HOME="$xdg/home" XDG_CONFIG_HOME="$xdg/config" \
            XDG_CONFIG_DIRS="$xdg/config" XDG_DATA_HOME="$xdg/home" \
            XDG_DATA_DIRS="$xdg/$data:$xdg/files" LC_ALL=C.UTF-8 "$@" 2>&1
    }
    local out
    out=$(in_desktop claiming xdg-mime query default inode/directory)
    [[ $out == "$app.desktop" ]] || fail "xdg-mime does not see a claim on folders: $out"
    out=$(in_desktop claiming gio mime inode/directory)
    [[ $out == *": $app.desktop"* ]] || fail "GIO does not see a claim on folders: $out"
    out=$(in_desktop quarrow xdg-mime query default inode/directory)
    [[ $out == "$manager" ]] || fail "xdg-mime opens folders with $out, not $manager"
    out=$(in_desktop quarrow gio mime inode/directory)
    [[ $out == *": $manager"* && $out != *"$app"* ]] || fail "GIO's choice for folders: $out"
}

check_validators() {
    local out
    out=$(desktop-file-validate "$root/usr/share/applications/$app.desktop" 2>&1)
    [[ $? -eq 0 && $out != *error:* && $out != *warning:* ]] ||
        fail "desktop-file-validate: $out"
    out=$(appstreamcli validate --no-net "$root/usr/share/metainfo/$app.metainfo.xml" 2>&1) ||
        fail "appstreamcli validate: $out"
    # The tree check also ties the metainfo's launchable to the installed desktop entry.
    out=$(appstreamcli validate-tree --no-net "$root/usr" 2>&1) ||
        fail "appstreamcli validate-tree: $out"
    # The pages hold Russian text, so they are rendered as a UTF-8 terminal shows them.
    local page
    for page in man1/Quarrow.1.gz ru/man1/Quarrow.1.gz; do
        out=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$root/usr/share/man/$page" 2>&1 >/dev/null)
        [[ -z $out ]] || fail "man warns about $page: $out"
    done
    check_languages
}

# Both languages, each where its format keeps it: the desktop entry's [ru] keys, the
# metainfo's xml:lang="ru" elements, and the manual page that man picks for each language.
check_languages() {
    local key
    for key in Name GenericName Comment Keywords; do
        [[ -n $(desktop_key "$key") && -n $(desktop_key "$key\\[ru\\]") ]] ||
            fail "the desktop entry lacks $key or $key[ru]"
    done
    local metainfo=$root/usr/share/metainfo/$app.metainfo.xml element
    for element in name summary p li; do
        grep -q "<$element xml:lang=\"ru\">" "$metainfo" || fail "the metainfo has no Russian <$element>"
    done
    # man looks for a Russian page only where the locale is there; one is made in the scratch
    # folder, so that the machine's own locales do not matter.
    mkdir -p "$scratch/locales"
    if ! localedef -i ru_RU -f UTF-8 "$scratch/locales/ru_RU.UTF-8" >"$scratch/localedef.log" 2>&1
    then
        fail "localedef could not make ru_RU.UTF-8: $(cat "$scratch/localedef.log")"
        return
    fi
    local locale expected found
    for locale in ru_RU.UTF-8 C.UTF-8; do
        expected=$root/usr/share/man/man1/Quarrow.1.gz
        [[ $locale == ru_* ]] && expected=$root/usr/share/man/ru/man1/Quarrow.1.gz
        found=$(LOCPATH=$scratch/locales LC_ALL=$locale MANPATH=$root/usr/share/man man -w Quarrow 2>&1)
        [[ $found == "$expected" ]] || fail "man under $locale finds $found, not $expected"
    done
    out=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$root/usr/share/man/ru/man1/Quarrow.1.gz" 2>&1)
    [[ $out == *"ОПИСАНИЕ"* ]] || fail "the Russian manual page reads: ${out:0:200}"
}

check_package() {
    local out=$scratch/package config=$build/CPackConfig.cmake prefix
    prefix=$(sed -n 's/^set(CPACK_PACKAGING_INSTALL_PREFIX "\(.*\)")$/\1/p' "$config")
    # Packs the build tree's install script directly: the project mode that `make package` uses
    # would first rebuild every target of the tree, from inside a running test.
    # That mode leaves stripping to the install script, which does it when told to.
    if ! cpack -G DEB -B "$out" --config "$config" -D CPACK_INSTALL_CMAKE_PROJECTS= \
        -D CPACK_INSTALL_SCRIPTS="$build/cmake_install.cmake" -D CPACK_INSTALL_PREFIX="$prefix" \
        -D CMAKE_INSTALL_DO_STRIP=1 >"$scratch/cpack.log" 2>&1; then
        cat "$scratch/cpack.log" >&2
        fail "cpack failed"
        return
    fi
    local debs=("$out"/quarrow_*.deb)
    if [[ ${#debs[@]} -ne 1 || ! -f ${debs[0]} ]]; then
        fail "expected one quarrow_*.deb, found: ${debs[*]}"
        return
    fi
    local deb=${debs[0]}
    check_file_list "package contents" < <(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' |
        sed 's|^\./||')

    [[ $(dpkg-deb -f "$deb" Package) == quarrow ]] || fail "package name is not quarrow"
    [[ $(dpkg-deb -f "$deb" Section) == utils ]] || fail "package section is not utils"
    local depends dep
    depends=$(dpkg-deb -f "$deb" Depends)
    # libqt6widgets6 comes from dpkg-shlibdeps; the other two are loaded at run time.
    for dep in libqt6widgets6 qt6-qpa-plugins fonts-liberation2 fonts-dejavu-core; do
        [[ $depends == *"$dep"* ]] || fail "Depends lacks $dep: $depends"
    done
    # Removal must leave nothing behind: no maintainer scripts, no conffiles.
    local control
    control=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | sed 's|^\./||' | grep -v '^$' | sort)
    [[ $control == $'control\nmd5sums' ]] || fail "control archive holds: ${control//$'\n'/ }"

    # One version for the package, the program, its changelog and its manual page.
    local version text
    version=$(dpkg-deb -f "$deb" Version)
    text=$(QT_QPA_PLATFORM=offscreen "$root/usr/bin/Quarrow" --version 2>&1)
    [[ $text == "Quarrow $version" ]] || fail "package $version, but Quarrow --version: $text"
    text=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/quarrow/changelog.gz | zcat |
        head -n 1)
    [[ $text == "quarrow ($version) "* ]] || fail "package $version, changelog: $text"
    local page
    for page in man1 ru/man1; do
        text=$(zcat "$root/usr/share/man/$page/Quarrow.1.gz" | grep '^\.TH ')
        [[ $text == *"\"Quarrow $version\""* ]] || fail "package $version, $page page: $text"
    done

    check_lintian "$deb"
}

# Every error or warning fails; lintian's informational tags do not. As root it only warns
# that it should not run as root, on standard error.
check_lintian() {
    local tags status=0
    tags=$(lintian --fail-on error,warning --no-tag-display-limit "$1" 2>"$scratch/lintian.log") ||
        status=$?
    if ((status != 0)) || grep -q '^[EW]: ' <<<"$tags"; then
        fail "lintian (status $status):"
        echo "$tags" >&2
        cat "$scratch/lintian.log" >&2
    fi
}

check_installed_tree
check_validators
check_folder_default
check_package

if ((failures > 0)); then
    echo "$failures packaging check(s) failed" >&2
    exit 1
fi
echo "installed tree, validators, manual page and package are as expected; lintian is silent"
