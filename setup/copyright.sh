# The set-up's part that writes the copyright of what is linked in, in
# Debian's machine-readable format, read from the unpacked sources.
# Sourced by deps.sh; the builds call linked_copyright.

# The copyright and licence of everything linked into the sketch, in Debian's
# machine-readable format, read from the unpacked sources themselves: raylib,
# GLFW, and each of raylib's bundled files that its build really compiled (as
# the compiler's dependency lists name them). The package's copyright file is
# made from it. GLFW_SRC is - where GLFW is not built (the web build, on
# emscripten's own). Usage: linked_copyright RAYLIB_SRC GLFW_SRC RAYLIB_BUILD OUT_DIR
linked_copyright() {
    local rsrc=$1 gsrc=$2 rbuild=$3 out=$4 rname gname
    rname=$(basename "$rsrc") gname=$(basename "$gsrc")
    mkdir -p "$out"
    # DEP-5 text: each line indented one space, an empty line as " ."
    dep5() { sed -e 's/[[:space:]]*$//' -e 's/^$/./' -e 's/^/ /'; }
    # A copyright line, however a file writes it: "Copyright (c) 2020 A",
    # "Copyright (C) 2020 A", "Copyright 2020 A".
    local notice='Copyright (\([cC]\) *)?[0-9]'
    holders() { grep -E "$notice" | sed -E 's/.*Copyright (\([cC]\) *)?//' | sed '2,$s/^/ /'; }
    local who=  # the holders, where a file names them in no copyright line
    stanza() {  # stanza FILES LICENSE-NAME TEXT-FILE [COMMENT]
        printf '\nFiles: %s\nCopyright: %s\n' "$1" "${who:-$(holders <"$3")}"
        [[ -z ${4:-} ]] || printf 'Comment: %s\n' "$4"
        printf 'License: %s\n' "$2"
        grep -vE "$notice" "$3" | sed -e '/./,$!d' | dep5
    }
    # A comment's text, without its markers: "// ", " * ", "*   ", "** ".
    uncomment() { sed -E 's/^[[:space:]]*(\/\/|\/\*+|\*+)?[[:space:]]*//'; }
    local text=$out/text components=()
    {
        cp "$rsrc/LICENSE" "$text"
        stanza "$rname/*" Zlib "$text" "raylib ${rname#raylib-}, from Debian's raylib source package, linked statically into the program"
        if [[ $gsrc != - ]]; then
            cp "$gsrc/LICENSE.md" "$text"
            stanza "$gname/*" Zlib "$text" "GLFW ${gname#glfw-}, from Debian's glfw3 source package, linked statically into the program"
        fi
        local f name
        # GCC's dependency lists: *.o.d, or *.obj.d where objects are .obj (Windows).
        for f in $(find "$rbuild" \( -name '*.o.d' -o -name '*.obj.d' \) -exec cat {} + | grep -oE '[^ ]+/src/external/[^ :\\]+' | sort -u); do
            [[ $f == "$rsrc"/* ]] || continue
            name=${f#"$rsrc/"}
            if grep -q 'ALTERNATIVE A - MIT License' "$f"; then
                # stb style: MIT or public domain, in a block of its own.
                awk '/^ALTERNATIVE A - MIT License/ { on = 1 } on && /^ALTERNATIVE B/ { b = 1 }
                     on && b && /^(```|\*\/)/ { exit } on && !/^-+$/ { print }' "$f" >"$text"
                stanza "$rname/$name" "MIT or public-domain" "$text"
            elif grep -q 'LICENSE: zlib/libpng' "$f"; then
                # raylib's own style: a comment block ending in a row of stars.
                awk '/LICENSE: zlib\/libpng/ { on = 1; next } on && /^\*\*\*\*/ { exit } on { sub(/^\*[ ]{0,3}/, ""); print }' "$f" >"$text"
                stanza "$rname/$name" Zlib "$text"
            elif grep -q 'ALTERNATIVE 2 - MIT No Attribution' "$f"; then
                # dr_libs style (miniaudio, dr_wav, dr_mp3): the Unlicense or MIT-0,
                # in the comment at the end of the file.
                awk '/^This software is available as a choice of the following licenses/ { on = 1 }
                     on && /^\*\// { exit } on && !/^=+$/ { print }' "$f" >"$text"
                stanza "$rname/$name" "Unlicense or MIT-0" "$text"
            elif grep -q 'The Khronos Group Inc' "$f"; then
                # glad's loader carries Khronos's platform header and its licence.
                awk '/Copyright \(c\) [0-9-]+ The Khronos Group/ { on = 1 } on && /^\*\// { exit } on { sub(/^\*\* ?/, ""); print }' "$f" >"$text"
                stanza "$rname/$name" MIT-Khronos-old "$text"
            elif grep -q '^SPDX-License-Identifier: MIT$' "$f" && ! grep -q 'Permission is hereby granted' "$f"; then
                # qoi.h, qoa.h: a copyright line and an SPDX tag, with no text;
                # the text is SPDX's own for that tag.
                { grep -m1 -E "$notice" "$f"; mit_text; } >"$text"
                stanza "$rname/$name" MIT "$text" "the file gives its licence as SPDX-License-Identifier: MIT alone; the text is the MIT licence's own"
            elif grep -q 'Permission is hereby granted, free of charge' "$f"; then
                # The MIT licence in a comment, each block from its copyright
                # line to the end of its disclaimer; a file that bundles
                # another's code (cgltf.h: jsmn) has one block for each, and
                # the same text is kept once.
                uncomment <"$f" | awk -v notice="$notice" '
                    $0 ~ notice { on = 1; block = ""; holder = $0; next }
                    on { block = block $0 "\n" }
                    on && /SOFTWARE\.[[:space:]]*$/ { on = 0; holders = holders holder "\n"; if (!(block in seen)) { seen[block] = 1; texts = texts "\n" block } }
                    END { printf "%s%s", holders, texts }' >"$text"
                stanza "$rname/$name" MIT "$text"
            elif grep -q 'Do What The Fuck You Want To Public' "$f"; then
                # jar_mod.h, jar_xm.h: the WTFPL, after the lines that name the
                # authors; the file states no copyright, so those are its holders.
                local by='^(Author|Contributor|Written by|Adapted to|Repackaged into)[^:]*: *'
                uncomment <"$f" | awk '/^This program is free software/ && !done { on = 1 } on { print } on && /COPYING for more details\./ { on = 0; done = 1 }' >"$text"
                who=$(uncomment <"$f" | sed -nE "s/$by//p" | sed '2,$s/^/ /')
                stanza "$rname/$name" WTFPL "$text" "the file names its authors and states no copyright; they are listed as its holders"
            else
                die "raylib now compiles in $name, whose licence this set-up cannot read; teach linked_copyright in setup/copyright.sh"
            fi
            components+=("$rname/$name")
            [[ $who || $(holders <"$text") ]] || die "found no copyright line in $name"
            who=
        done
    } >"$out/copyright"
    rm -f "$text"
    { echo "$rname/*"; [[ $gsrc == - ]] || echo "$gname/*"; ((${#components[@]} == 0)) || printf '%s\n' "${components[@]}"; } >"$out/components"
}

# The MIT licence's text, for a file that names it by its SPDX tag alone.
mit_text() {
    cat <<'EOF'
Permission is hereby granted, free of charge, to any person obtaining a copy
of this software and associated documentation files (the "Software"), to deal
in the Software without restriction, including without limitation the rights
to use, copy, modify, merge, publish, distribute, sublicense, and/or sell
copies of the Software, and to permit persons to whom the Software is
furnished to do so, subject to the following conditions:

The above copyright notice and this permission notice shall be included in all
copies or substantial portions of the Software.

THE SOFTWARE IS PROVIDED "AS IS", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR
IMPLIED, INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY,
FITNESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT. IN NO EVENT SHALL THE
AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER
LIABILITY, WHETHER IN AN ACTION OF CONTRACT, TORT OR OTHERWISE, ARISING FROM,
OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER DEALINGS IN THE
SOFTWARE.
EOF
}
