# The set-up's part that builds GLFW and raylib for a desktop target: this
# machine (native, on X11), and the cross targets whose toolchain files are
# in targets/ (windows, arm64, es). Sourced by deps.sh.

# build TARGET PREFIX: GLFW and raylib for a desktop target (native: this
# machine, on X11; windows: targets/windows.cmake, on Win32), with the same
# switches, into PREFIX.
build() {
    local target=$1 dest=$2 toolchain=() glfw_platform
    # X11 only; on a Wayland desktop the window goes through Xwayland (make
    # test-xwayland). A native Wayland GLFW 3.4 was tried, and broke what the
    # X11 build does right: it never reports a window as minimised, so raylib
    # drew at full speed while hidden; at output scale 2 the square came out
    # half size and misplaced (raylib's fix is compiled only for a GLFW that
    # is Wayland alone); it logged three warnings about window position; it
    # had no app_id for the menu entry. And a GLFW that can reach Wayland
    # takes it over X11 whenever a Wayland socket exists, even with only
    # DISPLAY set, so the X tests would inherit a developer's session.
    glfw_platform=(-DGLFW_BUILD_X11=ON -DGLFW_BUILD_WAYLAND=OFF)
    # The OpenGL raylib draws with: 3.3, or what a target's toolchain file names.
    local gl=3.3
    if [[ $target != native ]]; then
        toolchain=("-DCMAKE_TOOLCHAIN_FILE=$root/targets/$target.cmake" "-DVANTOREL_SYSROOT=$deps/$target-sysroot")
        gl=$(sed -n 's/^set(VANTOREL_OPENGL "\(.*\)")$/\1/p' "$root/targets/$target.cmake")
        gl=${gl:-3.3}
        [[ $target != windows ]] || glfw_platform=()
    fi
    scratch "build-$target"
    say "unpacking raylib $RAYLIB_UPSTREAM and GLFW $GLFW_UPSTREAM"
    unpack "raylib_$RAYLIB_UPSTREAM.orig.tar.gz" "raylib-$RAYLIB_UPSTREAM" raylib
    unpack "glfw3_$GLFW_UPSTREAM.orig.tar.gz" "glfw-$GLFW_UPSTREAM" glfw
    local rsrc=$work/src/raylib-$RAYLIB_UPSTREAM gsrc=$work/src/glfw-$GLFW_UPSTREAM

    local common=("${OPTIMISE[@]}" "-DCMAKE_PROJECT_INCLUDE=$root/setup/fat-lto.cmake" "${toolchain[@]}" -DBUILD_SHARED_LIBS=OFF
        "-DCMAKE_INSTALL_PREFIX=$work/usr" -DCMAKE_INSTALL_LIBDIR=lib)
    say "building GLFW $GLFW_UPSTREAM for $target (static)"
    cmake -S "$gsrc" -B "$work/b/glfw" "${common[@]}" "${glfw_platform[@]}" \
        -DGLFW_BUILD_EXAMPLES=OFF -DGLFW_BUILD_TESTS=OFF -DGLFW_BUILD_DOCS=OFF >"$work/glfw.log" 2>&1 &&
        cmake --build "$work/b/glfw" -j "$jobs" >>"$work/glfw.log" 2>&1 &&
        cmake --install "$work/b/glfw" >>"$work/glfw.log" 2>&1 ||
        { tail -n 30 "$work/glfw.log" >&2; die "building GLFW for $target failed (log above)"; }

    say "building raylib $RAYLIB_UPSTREAM for $target (static, desktop, OpenGL $gl, on that GLFW; all its default modules, audio included, and JPEG, BMP, TGA and FLAC)"
    cmake -S "$rsrc" -B "$work/b/raylib" "${common[@]}" "-DCMAKE_PREFIX_PATH=$work/usr" \
        "-DCMAKE_C_FLAGS=-DRL_DEFAULT_BATCH_BUFFER_ELEMENTS=$RAYLIB_BATCH $formats" \
        -DPLATFORM=Desktop "-DOPENGL_VERSION=$gl" -DUSE_EXTERNAL_GLFW=ON \
        "${glfw_platform[@]}" -DBUILD_EXAMPLES=OFF >"$work/raylib.log" 2>&1 &&
        cmake --build "$work/b/raylib" -j "$jobs" >>"$work/raylib.log" 2>&1 &&
        cmake --install "$work/b/raylib" >>"$work/raylib.log" 2>&1 ||
        { tail -n 30 "$work/raylib.log" >&2; die "building raylib for $target failed (log above)"; }

    # raylib's exported target names the X11 libraries it calls by their
    # paths in the sysroot: as the toolchain's sysroot at the time of use, so
    # that the prefix holds wherever the checkout is moved or copied.
    [[ $target == native ]] || sed -i "s|$deps/$target-sysroot/|\${CMAKE_SYSROOT}/|g" "$work/usr/lib/cmake/raylib/"*.cmake
    linked_copyright "$rsrc" "$gsrc" "$work/b/raylib" "$work/usr/share/doc/linked"
    settle "$dest" "$stamp $target"
    say "raylib and GLFW for $target are ready in $dest"
}
