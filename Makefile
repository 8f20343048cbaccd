# The front door: sets up what is missing, then builds with CMake in build/.
BUILD_TYPE ?= Release
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# An installed raylib 6.0 found on this path wins over the one built into .deps/.
CMAKE_PREFIX_PATH ?=
export CMAKE_PREFIX_PATH

MAKEFLAGS += --no-print-directory

CMAKE_ARGS = -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) \
	"-DCMAKE_PREFIX_PATH=$(if $(CMAKE_PREFIX_PATH),$(CMAKE_PREFIX_PATH);)$(CURDIR)/.deps/usr"

.PHONY: all deps configure run test screenshot clean distclean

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

# The README's picture, from a real run in a private Xvfb.
screenshot: configure
	cmake --build build --target snapshot -j $(JOBS)
	./build/tests/snapshot docs/screenshot.png

clean:
	rm -rf build

distclean: clean
	rm -rf .deps
