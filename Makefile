# The front door: sets up what is missing, then builds with CMake in build/.
BUILD_TYPE ?= Release
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# An installed raylib 6.0 found on this path wins over the one built into .deps/.
CMAKE_PREFIX_PATH ?=
export CMAKE_PREFIX_PATH

MAKEFLAGS += --no-print-directory

CMAKE_ARGS = -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) \
	"-DCMAKE_PREFIX_PATH=$(if $(CMAKE_PREFIX_PATH),$(CMAKE_PREFIX_PATH);)$(CURDIR)/.deps/usr"

PREFIX ?= /usr/local
DESTDIR ?=
# Reproducible packages: file times come from the last commit.
SOURCE_DATE_EPOCH ?= $(shell git log -1 --format=%ct 2>/dev/null)
export SOURCE_DATE_EPOCH

.PHONY: all deps configure run test soak install uninstall package screenshot clean distclean

all: configure
	cmake --build build --target vantorel -j $(JOBS)

deps:
	./deps.sh

configure: deps
	cmake -S . -B build $(CMAKE_ARGS) >/dev/null

run: all
	./build/vantorel

test: configure
	cmake --build build -j $(JOBS)
	ctest --test-dir build --output-on-failure -j $(JOBS)

# The long soak: a minute of frames, then ten minimise and restore cycles.
soak: configure
	cmake --build build -j $(JOBS)
	VANTOREL_SOAK_SECONDS=60 VANTOREL_SOAK_CYCLES=10 ctest --test-dir build -R '^Soak' --output-on-failure -V

install: all
	DESTDIR="$(DESTDIR)" cmake --install build --prefix "$(PREFIX)"
	sed 's|^|$(DESTDIR)|' build/install_manifest.txt > build/installed-files.txt

# Removes exactly the files the last make install wrote (CMake's manifest
# leaves DESTDIR out, so it was put back in when the list was kept).
uninstall:
	@test -f build/installed-files.txt || { echo "uninstall: build/installed-files.txt is missing, so nothing was installed from this build folder; run make install first" >&2; exit 1; }
	xargs -d '\n' rm -fv -- < build/installed-files.txt
	rm build/installed-files.txt

package: all
	cd build && cpack

# The README's picture, from a real run in a private Xvfb.
screenshot: configure
	cmake --build build --target snapshot -j $(JOBS)
	./build/tests/snapshot docs/screenshot.png

clean:
	rm -rf build

distclean: clean
	rm -rf .deps
