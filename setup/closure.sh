# The set-up's part that installs the closure compiler make web minifies
# the page with. Sourced by deps.sh.

# The closure compiler that this machine's emscripten works with, for make
# web's --closure 1: npm's google-closure-compiler, as web/closure-VERSION
# pins it (its native build, which needs no Java), into .deps/closure.
closure() {
    local v lock stamp
    v=$(NODE_PATH=/usr/share/nodejs emcc --version 2>/dev/null | sed -n '1s/.* \([0-9][0-9]*\.[0-9][0-9]*\.[0-9][0-9]*\).*/\1/p')
    lock=$root/web/closure-$v/package-lock.json
    [[ -f $lock ]] || die "no closure compiler is pinned for emscripten ${v:-(none found)}; pin the one its release names in web/closure-$v, as web/closure-* do"
    stamp="closure $(sha256_of "$lock")"
    ! ready "$deps/closure" "$stamp" || return 0
    scratch closure
    mkdir -p "$work/usr"
    cp "$root/web/closure-$v/package.json" "$lock" "$work/usr/"
    say "installing the closure compiler for emscripten $v from npm, as web/closure-$v pins it"
    (cd "$work/usr" && npm ci --no-audit --no-fund --cache "$deps/npm-cache") >"$work/npm.log" 2>&1 ||
        { tail -n 20 "$work/npm.log" >&2; die "npm could not install the closure compiler (above); check the network and npm's settings"; }
    settle "$deps/closure" "$stamp"
}
