# The set-up's part that builds raylib for the page, with emscripten.
# Sourced by deps.sh.

# raylib for a browser (make web): the same pinned tarball and the same
# modules, on raylib's web platform, emscripten's GLFW and WebGL 2 (OpenGL ES
# 3.0), into .deps/web; with link-time optimisation, or (make watch-web's
# quick page) without it, into .deps/web-dev: this clang makes no fat
# objects, and optimising raylib at each link was a quarter of its time.
# Usage: build_web DEST lto|no-lto
build_web() {
    local dest=$1 lto=
    [[ $2 == no-lto ]] || lto=-flto
    scratch webbuild
    unpack "raylib_$RAYLIB_UPSTREAM.orig.tar.gz" "raylib-$RAYLIB_UPSTREAM" raylib
    local rsrc=$work/src/raylib-$RAYLIB_UPSTREAM off=() switch
    for switch in "${RAYLIB_WEB_OFF[@]}"; do off+=("-D$switch=0"); done
    command -v emcmake >/dev/null || die "emcmake is missing; install emscripten (./deps.sh web)"
    say "building raylib $RAYLIB_UPSTREAM for the web (emscripten, WebGL 2, $2; all its default modules, audio included, and JPEG, BMP, TGA and FLAC, but ${RAYLIB_WEB_OFF[*]})"
    # Debian's emscripten finds its JavaScript tools through NODE_PATH when the
    # node on PATH is not Debian's own.
    NODE_PATH=/usr/share/nodejs emcmake cmake -S "$rsrc" -B "$work/b" -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF \
        "-DCMAKE_INSTALL_PREFIX=$work/usr" -DCMAKE_INSTALL_LIBDIR=lib \
        "-DCMAKE_C_FLAGS=-include $root/web/glfw_compat.h -DRL_DEFAULT_BATCH_BUFFER_ELEMENTS=$RAYLIB_BATCH $formats ${off[*]} $lto" \
        -DPLATFORM=Web "-DOPENGL_VERSION=ES 3.0" -DBUILD_EXAMPLES=OFF >"$work/raylib.log" 2>&1 &&
        NODE_PATH=/usr/share/nodejs cmake --build "$work/b" -j "$jobs" >>"$work/raylib.log" 2>&1 &&
        cmake --install "$work/b" >>"$work/raylib.log" 2>&1 ||
        { tail -n 30 "$work/raylib.log" >&2; die "building raylib for the web failed (log above)"; }
    linked_copyright "$rsrc" - "$work/b" "$work/usr/share/doc/linked"
    settle "$dest" "$web_stamp $2"
    say "raylib for the web ($2) is ready in $dest"
}
