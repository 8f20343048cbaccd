# The front door: sets up what a target needs, then builds with CMake in build/.
BUILD_TYPE ?= Release
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# An installed raylib 6.0 found on this path wins over the one built into .deps/.
CMAKE_PREFIX_PATH ?=
export CMAKE_PREFIX_PATH

MAKEFLAGS += --no-print-directory

# make test SANITIZE=1: the same suite on an ASan + UBSan build, in a folder of
# its own. The settings are CMakePresets.json's, which an IDE or plain cmake
# --preset default uses too.
SANITIZE ?=
PRESET := $(if $(SANITIZE),asan,default)
BUILD := $(if $(SANITIZE),build-asan,build)

CMAKE_ARGS = -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) \
	$(if $(CMAKE_PREFIX_PATH),"-DCMAKE_PREFIX_PATH=$(CMAKE_PREFIX_PATH);$(CURDIR)/.deps/usr")

# prepare GROUPS,TESTING[,MORE]: the set-up's package groups for this target
# (deps.sh lists them), then a configure with the tests on or off.
prepare = @$(call prepared,$(BUILD),$(1),cmake --preset $(PRESET) $(CMAKE_ARGS) -DBUILD_TESTING=$(2) $(3))

# prepared DIR,GROUPS,CONFIGURE: deps.sh GROUPS, then CONFIGURE into DIR,
# unless both ran since anything they read last changed (the set-up's
# recipe, the presets, the installed packages and the built libraries):
# the same CONFIGURE, with GROUPS among those set up. Then only
# DIR/.prepared is read, and the build goes straight on (CMake itself
# configures again when CMakeLists.txt changes); so targets that need no
# more than make test set up share its build folder, side by side too.
# The stamp takes the time the set-up began, so a change made while it ran
# counts. One make at a time sets up a folder; the next then reads the stamp
# the first left.
# The libraries a folder builds on are its own prefix's: the page's build
# does not make the desktop's configure again.
SETUP_INPUTS = deps.sh CMakePresets.json web/glfw_compat.h $(wildcard setup/* patches/*.patch targets/*.cmake /var/lib/dpkg/status \
	$(if $(filter build-web,$(1)),.deps/web/.stamp .deps/closure/.stamp,$(if $(filter build-web-dev,$(1)),.deps/web-dev/.stamp,.deps/usr/.stamp)))
prepared = mkdir -p $(1) && exec 8>$(1)/.prepare.lock && \
	{ flock -n 8 || { echo "make: another make is setting up $(1)/; waiting for it"; flock 8; }; } && \
	want='$(2) | $(3)'; stamp=$(1)/.prepared; have=$$(cat $$stamp 2>/dev/null); covered=$${have:+yes}; \
	for g in $(2); do case " $${have%% | *} " in *" $$g "*) ;; *) covered=;; esac; done; \
	if [ -f $(1)/CMakeCache.txt ] && [ -n "$$covered" ] && [ "$${have\#* | }" = "$${want\#* | }" ] && \
		[ -z "$$(find $(call SETUP_INPUTS,$(1)) -newer $$stamp 2>/dev/null | head -n1)" ]; then exit 0; fi; \
	mkdir -p $(1) && rm -f $$stamp && echo "$$want" >$$stamp.new && \
	echo "./deps.sh $(2)" && ./deps.sh $(2) && \
	echo '$(3)' && $(3) >$(1)/configure.log && sed -n 's/^-- Using raylib/configure: using raylib/p' $(1)/configure.log && \
	mv $$stamp.new $$stamp
TEST_GROUPS = build test package setup dev watch debug

# The program's name and version, as program.cmake gives them (data/program.sh
# reads it as CMake does, and CMake checks that it does).
PROGRAM := $(shell data/program.sh PACKAGE)
VERSION := $(shell data/program.sh VERSION)
ifeq ($(and $(PROGRAM),$(VERSION)),)
$(error program.cmake gives no PROGRAM_PACKAGE or PROGRAM_VERSION, each as set(PROGRAM_... "value") on a line of its own)
endif

PREFIX ?= /usr/local
DESTDIR ?=
# Reproducible packages: file times come from the last commit; outside a
# git checkout (a release's source), from the newest entry of CHANGELOG.md,
# at noon UTC, as the Debian changelog dates it.
SOURCE_DATE_EPOCH ?= $(shell git log -1 --format=%ct 2>/dev/null || \
	date -u -d "$$(sed -n 's/^\#\# [^ ]* (\(.*\))$$/\1/p' CHANGELOG.md | head -n 1) 12:00" +%s 2>/dev/null)
# With neither, an empty time is an error to the tools that read it (groff).
ifneq ($(SOURCE_DATE_EPOCH),)
export SOURCE_DATE_EPOCH
endif

.PHONY: all deps help rename version run replay test approve play soak bench lint test-fresh test-debian web serve web-tools test-web bench-web package-web install uninstall package watch watch-web screenshot clean distclean \
	windows package-windows test-windows arm64 package-arm64 test-arm64 test-xwayland es

# What make install and make package install: the program, and the manual
# page and changelog made beside it.
PROGRAM_TARGETS = $(PROGRAM) docs

all:
	$(call prepare,build,OFF)
	cmake --build $(BUILD) --target $(PROGRAM_TARGETS) -j $(JOBS)

deps:
	./deps.sh

# Every target a person uses, a line each; a mistyped one points here.
help:
	@printf '%s\n' \
	'Run and change it:' \
	'  make run             set up what is missing, build build-dev/$(PROGRAM), run it' \
	'  make watch           rebuild on every save, and replace the window with one that picks up where it was (FRESH=1: from nothing)' \
	'  make replay          run the session that crashed under make watch again, to the crash (DEBUG=1: in gdb)' \
	'  make watch-web       the page from a quick build, rebuilt and reloaded on every save (PORT=8000)' \
	'  make approve         record what the program shows in tests/approved/, for make test to hold it to' \
	'  make play NAME=jump  play the program, F12 marking frames, for make test to replay and hold (tests/approved/plays/jump/)' \
	'  make web             build the page into build/web/' \
	'  make serve           build the page and serve it at http://127.0.0.1:8000/ (PORT=...; HOST=0.0.0.0: for a phone on the same network)' \
	'Test:' \
	'  make test            the tests: the program against its record, and the machinery' \
	'  make test-web        the page in chromium and firefox' \
	'  make test-windows    the Windows program under Wine, its zip and installer' \
	'  make test-arm64      the arm64 program under qemu, its .deb' \
	'  make test-xwayland   the window under Xwayland, in sway and mutter' \
	'  make test-fresh      the README walked on pristine Debian 12 and 13 as a new user (root)' \
	'  make test-debian     the source package built as Debian builds it (root)' \
	'  make lint            clang-format, cppcheck and clang-tidy' \
	'  make bench           the program against the bare floor and SDL2, and the edit loop' \
	'  make bench-web       the page against a plain WebGL page' \
	'  make soak            a minute of frames, then minimising and restoring' \
	'Install and package:' \
	'  make                 the release build in build/' \
	'  make install         install it (PREFIX=/usr/local, DESTDIR=...); make uninstall removes it' \
	'  make package         build/$(PROGRAM)_VERSION_amd64.deb' \
	'  make package-arm64   build-arm64/$(PROGRAM)_VERSION_arm64.deb' \
	'  make package-web     build/$(PROGRAM)-VERSION-web.zip, for a static host or a game portal, and build/$(PROGRAM)-VERSION.html, the page as one file' \
	'  make package-windows build-windows/: a zip and an installer' \
	'Make it yours:' \
	'  make rename NAME="Display Name" [PACKAGE=name] [ID=org.example.name] [MAINTAINER="Name <address>"] [HOMEPAGE=https://...]' \
	'                       rename the program, with what in the tree must say it (docs/naming.md)' \
	'  make version VERSION=X.Y.Z   set the version, and open an entry for it in each changelog' \
	'Other:' \
	'  make deps            set up every dependency, for every target' \
	'  make windows         build-windows/$(PROGRAM).exe only' \
	'  make arm64           build-arm64/$(PROGRAM) only' \
	'  make es              this machine drawing with OpenGL ES, as the arm64 program does' \
	'  make screenshot      the README'"'"'s picture, from a real run' \
	'  make clean           remove the build folders; make distclean removes .deps/ too' \
	'  make help            this list'

# The program's name and version are program.cmake's; these change it, with
# the files in the tree that must say the same (data/rename.sh,
# data/version.sh). Their values come from the command line, as the
# environment.
rename:
	@data/rename.sh
version:
	@data/version.sh

# A target that is not there: said, and where the list is.
.DEFAULT:
	@echo "make: there is no target '$@'; make help lists them" >&2; exit 2

# The edit loop: a debug build of the program in build-dev/, linked without
# link-time optimisation, which is most of a release link's time (raylib's
# objects carry code for both links). What is installed, packaged and
# benchmarked stays the release build in build/.
DEV_CONFIGURE = cmake --preset dev $(if $(CMAKE_PREFIX_PATH),"-DCMAKE_PREFIX_PATH=$(CMAKE_PREFIX_PATH);$(CURDIR)/.deps/usr")
# The session is recorded (build-dev/run.session); a crash keeps it for make replay.
run:
	@$(call prepared,build-dev,build dev,$(DEV_CONFIGURE))
	cmake --build build-dev --target $(PROGRAM)
	@echo ./build-dev/$(PROGRAM); VANTOREL_SESSION=build-dev/run.session ./build-dev/$(PROGRAM); status=$$?; \
	case $$status in 132|133|134|135|136|139) cp -f build-dev/run.session build-dev/crash.session; \
		echo "make run: the program crashed; make replay runs its session again, to the crash";; esac; exit $$status

# The session a crash kept, run again to the crash (watch/replay.sh); with DEBUG=1, in gdb.
replay:
	@$(call prepared,build-dev,build dev$(if $(DEBUG), debug),$(DEV_CONFIGURE))
	@watch/replay.sh build-dev $(if $(DEBUG),debug)

# Every save of the program's files rebuilt, and the window replaced once it builds
# (watch/desktop.sh). Started with a parent-death signal, so that a kill of
# make ends it too.
watch:
	@$(call prepared,build-dev,build dev watch,$(DEV_CONFIGURE))
	setpriv --pdeathsig TERM env FRESH='$(subst ','\'',$(FRESH))' watch/desktop.sh build-dev

# The page as make serve shows it, from a quick development build in
# build-web-dev/ (no closure, no link-time optimisation), rebuilt on every
# save of the program's files; the open page reloads itself after each build that
# succeeds (watch/web.mjs).
# Its emscripten keeps what it works out at each link (the symbols its
# JavaScript libraries define: a fifth of a second a save with Debian 13's)
# in a cache of the build's own, on Debian's libraries: Debian's cache is
# read-only, and emscripten works them out again at every link.
WEBDEV_CACHE = $(CURDIR)/build-web-dev/emcache
watch-web:
	@$(call port_free,watch-web,127.0.0.1)
	@$(call prepared,build-web-dev,webdev dev watch,$(EMSCRIPTEN_ENV) emcmake cmake --preset web-dev)
	@mkdir -p $(WEBDEV_CACHE) && system=$$(NODE_PATH=/usr/share/nodejs em-config CACHE) && \
		ln -sfn "$$system/sysroot" $(WEBDEV_CACHE)/sysroot && cp "$$system/sysroot_install.stamp" $(WEBDEV_CACHE)/
	setpriv --pdeathsig TERM env $(EMSCRIPTEN_ENV) EM_CACHE=$(WEBDEV_CACHE) EM_FROZEN_CACHE=0 FRESH='$(subst ','\'',$(FRESH))' node watch/web.mjs build-web-dev $(PORT)

# The tests: the machinery on its own programs (tests/machinery/), and
# main.cpp's program held to what make approve recorded (tests/program/,
# tests/approved/). A failing run ends with one line for each behaviour that
# differs from the record; each case's own output is in the log it names
# (in CI, on the terminal too).
DIFFERS = $(BUILD)/tests/differs.txt
test:
	$(call prepare,$(TEST_GROUPS),ON)
	cmake --build $(BUILD) -j $(JOBS)
	@rm -f $(DIFFERS)
	@ctest --test-dir $(BUILD) $(if $(CI),--output-on-failure) -j $(JOBS) || { \
		if [ -s $(DIFFERS) ]; then echo "make test: main.cpp's program differs from what you approved in tests/approved/:"; \
			awk -F': ' '!seen[$$1]++ { print "  " $$0 }' $(DIFFERS); fi; \
		echo "make test: each failing case's output: $(BUILD)/Testing/Temporary/LastTest.log, or ctest --test-dir $(BUILD) -R NAME --output-on-failure" >&2; \
		exit 1; }
	@data/words.sh note "make test"

# A play: what the person does in the program, recorded until they end it,
# each F12 marking a frame, into tests/approved/plays/NAME/ (watch/play.sh);
# make test replays it and holds the marked frames, make approve renews them.
play:
	$(call prepare,$(TEST_GROUPS),ON)
	cmake --build $(BUILD) --target $(PROGRAM) clocked approve -j $(JOBS)
	@watch/play.sh $(BUILD)

# Records what main.cpp's program does, as the tests see it, in tests/approved/
# (tests/approve.cpp): run it after a change that you have looked at and want,
# then commit the record with it.
approve:
	$(call prepare,$(TEST_GROUPS),ON)
	cmake --build $(BUILD) --target $(PROGRAM) approve -j $(JOBS)
	./$(BUILD)/tests/approve $(BUILD)/$(PROGRAM) tests/approved

# The long soak: a minute of frames, then ten minimise and restore cycles.
SOAK_SECONDS ?= 60
SOAK_CYCLES ?= 10
soak:
	$(call prepare,build test,ON)
	cmake --build $(BUILD) -j $(JOBS)
	VANTOREL_SOAK_SECONDS=$(SOAK_SECONDS) VANTOREL_SOAK_CYCLES=$(SOAK_CYCLES) ctest --test-dir $(BUILD) -R '^Soak' --output-on-failure -V

# The bench's own sketch (tests/machinery/sketch.cpp) against the bare GLFW +
# OpenGL floor and SDL2, in turn, ROUNDS times, then main.cpp's program's own
# figures beside them;
# then the edit loop: a save to new pixels for the floor, make run, make
# watch and make watch-web. The tables and targets go to the terminal, CSV
# and a chart to $(BUILD)/bench/.
ROUNDS ?= 7
bench: web-tools
	$(call prepare,build test bench dev watch webdev,ON,-DVANTOREL_BENCH=ON)
	cmake --build $(BUILD) --target sketch $(PROGRAM) bench edits -j $(JOBS)
	./$(BUILD)/bench/bench --rounds $(ROUNDS) --out $(BUILD)/bench --yours $(BUILD)/$(PROGRAM)
	./$(BUILD)/bench/edits --rounds $(ROUNDS) --out $(BUILD)/bench

# The sketch's X11 window on Wayland desktops, through Xwayland, in headless
# sway and in headless mutter (tests/program/xwayland.sh starts each).
test-xwayland:
	$(call prepare,build test xwayland,ON)
	cmake --build $(BUILD) --target $(PROGRAM) xwayland_test -j $(JOBS)
	tests/program/xwayland.sh sway $(BUILD)/tests/xwayland_test
	tests/program/xwayland.sh mutter $(BUILD)/tests/xwayland_test

# Static analysis and formatting of the program and the tests, with the
# configurations in .clang-tidy and .clang-format and cppcheck's options here.
# Debian 13's cppcheck reports that it kept to its normal depth of branches
# as a finding, and fails on it; Debian 12's knows no other depth.
LINT_SOURCES = $(wildcard *.c *.cpp *.h *.hpp runtime/*.c runtime/*.cpp tests/*.cpp tests/*.h tests/*/*.cpp tests/*/*.h bench/*.cpp xharness/*.cpp xharness/*.h)
lint:
	$(call prepare,build test bench lint,ON)
	cmake --build $(BUILD) -j $(JOBS)
	clang-format --dry-run -Werror $(LINT_SOURCES)
	cppcheck --project=$(BUILD)/compile_commands.json --enable=warning,performance,portability \
		--library=googletest --std=c++17 --inline-suppr --suppress=missingIncludeSystem --suppress=normalCheckLevelMaxBranches \
		--error-exitcode=1 -q -j $(JOBS)
	run-clang-tidy -quiet -p $(BUILD) -j $(JOBS) '$(CURDIR)/[^/]*\.c(pp)?' '$(CURDIR)/runtime/.*\.cpp' '$(CURDIR)/tests/.*\.cpp' '$(CURDIR)/bench/.*\.cpp' '$(CURDIR)/xharness/.*\.cpp' > $(BUILD)/clang-tidy.log 2>&1 \
		|| { grep -E 'warning:|error:' -A3 $(BUILD)/clang-tidy.log; echo "lint: clang-tidy found faults (above; all of it in $(BUILD)/clang-tidy.log)" >&2; exit 1; }
	@echo "lint: clean"

# The README and its pages in docs/ as a newcomer walks them: pristine Debian 12 and 13 roots, a normal
# user with sudo who logs in, a fresh clone of this repository's last commit,
# every command of theirs in order. Needs root.
# tests/probe looks at each window the walk opens. It is built in a folder
# of its own, so that the walk may start while make test builds build/
# (CI runs them side by side): two builds may not write one folder at once.
test-fresh:
	@$(call prepared,build-probe,build test,cmake --preset $(PRESET) -B build-probe $(CMAKE_ARGS) -DBUILD_TESTING=ON)
	cmake --build build-probe --target probe -j $(JOBS)
	VANTOREL_PROBE=$(CURDIR)/build-probe/tests/probe tests/machinery/fresh.sh

# The source package (debian/) as Debian builds it, against Debian's own
# raylib, in a pristine unstable root (tests/machinery/debian.sh). Needs root.
test-debian:
	$(call prepare,build test,ON)
	cmake --build $(BUILD) --target probe -j $(JOBS)
	tests/machinery/debian.sh

# The unchanged main.cpp for a browser: build/web/ holds index.html (web/),
# PACKAGE.js and PACKAGE.wasm. Debian's emscripten finds its JavaScript tools
# through NODE_PATH when the node on PATH is not Debian's own, and the closure
# compiler where the set-up installed it.
EMSCRIPTEN_ENV = NODE_PATH=/usr/share/nodejs EM_CLOSURE_COMPILER=$(CURDIR)/.deps/closure/node_modules/.bin/google-closure-compiler
web:
	@$(call prepared,build-web,web,$(EMSCRIPTEN_ENV) emcmake cmake --preset web)
	$(EMSCRIPTEN_ENV) cmake --build build-web -j $(JOBS)
	rm -rf build/web && mkdir -p build/web
	cp build-web/index.html build-web/$(PROGRAM).svg build-web/$(PROGRAM).js build-web/$(PROGRAM).wasm \
		$$(test ! -f build-web/$(PROGRAM).data || echo build-web/$(PROGRAM).data) build/web/
	@echo "web: build/web/ is ready; make serve shows it at a local address"

# A busy port is said before anything is built: by the server's own check
# once the set-up has installed node, by bash before it has.
PORT ?= 8000
HOST ?= 127.0.0.1
port_free = if command -v node >/dev/null; then node web/serve.mjs --free $(PORT) $(1) $(2); \
	elif bash -c 'exec 3<>/dev/tcp/127.0.0.1/$(PORT)' 2>/dev/null; then \
		echo "$(1): port $(PORT) on 127.0.0.1 is already in use (another server); stop that one, or pick another port: make $(1) PORT=$$(($(PORT) + 1))" >&2; exit 1; fi
serve:
	@$(call port_free,serve,$(HOST))
	@$(MAKE) web
	node web/serve.mjs build/web $(PORT) $(HOST)

# puppeteer-core as the lockfile pins it, with npm's cache inside the build
# folder; it drives Debian's chromium and never downloads a browser.
tests/web/node_modules/.package-lock.json: tests/web/package.json tests/web/package-lock.json
	cd tests/web && npm ci --no-audit --no-fund --cache "$(CURDIR)/build/npm-cache"

# Debian's chromium and the client that drives it.
web-tools:
	./deps.sh webtest
	$(MAKE) tests/web/node_modules/.package-lock.json

# build/PACKAGE-VERSION-web.zip: the page as static hosts and game portals
# take it, index.html at its top, with the icon and LICENSES.txt. Its files
# are the last commit's time and 0644, so two builds give the same bytes.
WEB_ZIP = build/$(PROGRAM)-$(VERSION)-web.zip
# build/PACKAGE-VERSION.html: the page as one file, everything inside it (web/single.mjs).
WEB_SINGLE = build/$(PROGRAM)-$(VERSION).html
# (and PACKAGE.data, the sketch's assets/, when it has any)
WEB_FILES = index.html $(PROGRAM).js $(PROGRAM).wasm $(PROGRAM).svg LICENSES.txt
package-web: web
	rm -rf build/web-package && mkdir -p build/web-package
	umask 0022 && cp build/web/* build-web/LICENSES.txt build/web-package/
	cd build/web-package && files="$(WEB_FILES)$$(test ! -f $(PROGRAM).data || echo ' $(PROGRAM).data')" && \
		touch -d @$(SOURCE_DATE_EPOCH) $$files && cmake -E tar cf $(CURDIR)/$(WEB_ZIP) --format=zip $$files
	node web/single.mjs build/web-package $(WEB_SINGLE)
	@echo "package-web: $(WEB_ZIP) is ready; unzip it into a static host's folder"
	@echo "package-web: $(WEB_SINGLE) is the same page as one file, which opens with a double-click"

# Every page check in chromium and firefox, on the package unzipped into an
# empty folder, as a host serves it, with the machinery's own sketch in
# place of the program (tests/machinery/sketch.cpp), and on the tour's page (tests/machinery/tour.cpp);
# make watch-web, a file in assets/, and a C game of the tests' own
# (tests/web/game-test.mjs), each in a copy of the tree; the package of a
# copy renamed (tests/machinery/rename.sh); then two clean builds of the package.
test-web: package-web web-tools
	$(EMSCRIPTEN_ENV) cmake --build build-web --target tour sketch -j $(JOBS)
	rm -rf build/web-tour build/web-unzipped && mkdir -p build/web-tour build/web-unzipped
	cp build-web/index.html build-web/$(PROGRAM).svg build-web/tour/$(PROGRAM).js build-web/tour/$(PROGRAM).wasm build/web-tour/
	cd build/web-unzipped && unzip -q $(CURDIR)/$(WEB_ZIP)
	cp build-web/sketch/$(PROGRAM).js build-web/sketch/$(PROGRAM).wasm build/web-unzipped/
	node web/single.mjs build/web-unzipped build/web-single.html
	node tests/web/test.mjs build/web-unzipped --package --tour build/web-tour --single build/web-single.html
	node tests/web/serve-test.mjs
	node tests/web/watch-test.mjs
	node tests/web/assets-test.mjs
	$(call prepare,$(TEST_GROUPS),ON)
	cmake --build $(BUILD) --target game-files -j $(JOBS)
	node tests/web/game-test.mjs $(BUILD)/tests/game-files
	tests/machinery/rename.sh $(CURDIR) web -
	tests/machinery/repro.sh $(CURDIR) web

# The page against a plain WebGL page drawing the same square (bench/web-floor.html).
bench-web: web web-tools
	node web/single.mjs build/web build/web-single.html
	node bench/web.mjs build/web --single build/web-single.html

# skipped TARGET,SUITE: each case of the last run that cannot hold for the
# target's program, with its reason.
skipped = awk '/^\[ RUN +\]/ { name = $$4 } sub(/^cannot hold for the $(1) program: /, "") { print "test-$(1): skipped " name ": " $$0 }' \
	$(2)/Testing/Temporary/LastTest.log | sort -u

# Windows x86-64: the unchanged main.cpp cross-built with mingw-w64
# (targets/windows.cmake) on raylib and GLFW built for it into .deps/windows.
windows:
	./deps.sh windows
	cmake --preset windows >/dev/null
	cmake --build build-windows --target $(PROGRAM) -j $(JOBS)
	@echo "windows: build-windows/$(PROGRAM).exe is ready"

# build-windows/PACKAGE-VERSION-windows-x86_64.zip and PACKAGE-VERSION-setup.exe,
# and SHA256SUMS of both: nothing here can sign them, so a user checks them so.
WINDOWS_FILES = $(PROGRAM)-$(VERSION)-windows-x86_64.zip $(PROGRAM)-$(VERSION)-setup.exe
package-windows:
	./deps.sh windows windowspackage
	cmake --preset windows >/dev/null
	cmake --build build-windows --target $(PROGRAM) -j $(JOBS)
	cd build-windows && umask 0022 && cpack
	cmake --build build-windows --target installer
	cd build-windows && sha256sum $(WINDOWS_FILES) > SHA256SUMS
	@echo "package-windows: build-windows/ holds $(WINDOWS_FILES) and SHA256SUMS"

# The behaviour suite against PACKAGE.exe under Wine (targets/windows-run),
# then the program's imports and icon, the zip, the installer and two clean
# builds. The cases that cannot hold under Wine are listed with their reasons.
WINDOWS_SUITE = build-windows/suite
test-windows: package-windows
	./deps.sh build test windowstest
	cmake --build build-windows --target tour -j $(JOBS)
	cmake --preset windows-suite $(CMAKE_ARGS) >/dev/null
	cmake --build $(WINDOWS_SUITE) -j $(JOBS)
	targets/windows-run --template build-windows/$(PROGRAM).exe
	ctest --test-dir $(WINDOWS_SUITE) --output-on-failure -j $(JOBS)
	@$(call skipped,windows,$(WINDOWS_SUITE))

# 64-bit ARM Linux: the unchanged main.cpp cross-built (targets/arm64.cmake)
# on an arm64 sysroot fetched into .deps/arm64-sysroot, drawing with OpenGL ES.
arm64:
	./deps.sh arm64
	cmake --preset arm64 >/dev/null
	cmake --build build-arm64 --target $(PROGRAM_TARGETS) -j $(JOBS)
	@echo "arm64: build-arm64/$(PROGRAM) is ready"

# build-arm64/PACKAGE_VERSION_arm64.deb, its Depends worked out by
# dpkg-shlibdeps from the sysroot's libraries and dpkg database.
ARM64_SYSROOT = $(CURDIR)/.deps/arm64-sysroot
package-arm64:
	./deps.sh arm64 arm64package
	cmake --preset arm64 >/dev/null
	cmake --build build-arm64 --target $(PROGRAM_TARGETS) -j $(JOBS)
	cd build-arm64 && umask 0022 && DEB_HOST_ARCH=arm64 DPKG_ADMINDIR=$(ARM64_SYSROOT)/var/lib/dpkg cpack
	@deb=$$(ls build-arm64/$(PROGRAM)_*_arm64.deb) && dpkg-deb -f $$deb Depends | grep -qw libc6 || \
		{ echo "package-arm64: dpkg-shlibdeps worked out no libc6 for the package's Depends; is $(ARM64_SYSROOT)/var/lib/dpkg whole? (./deps.sh arm64 makes it)" >&2; exit 1; }

# The behaviour suite against the arm64 program under qemu (targets/arm64-run),
# with Mesa as it is and limited to what a Raspberry Pi offers; then the .deb.
ARM64_SUITE = build-arm64/suite
test-arm64: package-arm64
	./deps.sh build test arm64test
	cmake --build build-arm64 --target tour -j $(JOBS)
	cmake --preset arm64-suite $(CMAKE_ARGS) >/dev/null
	cmake --build $(ARM64_SUITE) -j $(JOBS)
	@echo "test-arm64: Mesa as it is"
	ctest --test-dir $(ARM64_SUITE) --output-on-failure -j $(JOBS)
	@$(call skipped,arm64,$(ARM64_SUITE))
	@echo "test-arm64: Mesa limited to a Raspberry Pi's OpenGL 3.1 and OpenGL ES 3.1"
	MESA_GL_VERSION_OVERRIDE=3.1 MESA_GLES_VERSION_OVERRIDE=3.1 ctest --test-dir $(ARM64_SUITE) --output-on-failure -j $(JOBS) -E '^Arm64\.'
	@$(call skipped,arm64,$(ARM64_SUITE))

# This machine drawing as the arm64 program draws, with OpenGL ES 3.0 through
# EGL (targets/es.cmake), at native speed: where that path's faults and frame
# cost are measured (docs/performance.md).
es:
	./deps.sh es
	cmake --preset es >/dev/null
	cmake --build build-es --target $(PROGRAM) tour -j $(JOBS)
	@echo "es: build-es/$(PROGRAM) is ready (and the tour, build-es/tour/$(PROGRAM))"

# Installs what the last make built, and builds nothing: run as root
# (sudo make install), a build would leave files in build/ that you cannot change.
install:
	@test -x $(BUILD)/$(PROGRAM) || { echo "install: nothing is built in $(BUILD)/; run make first (as yourself), then make install" >&2; exit 1; }
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"
	sed 's|^|$(DESTDIR)|' $(BUILD)/install_manifest.txt > $(BUILD)/installed-files.txt
	@# Under sudo, the lists stay the builder's, as the rest of $(BUILD)/ is.
	@chown --reference=$(BUILD) $(BUILD)/install_manifest.txt $(BUILD)/installed-files.txt

# Removes exactly the files the last make install wrote (CMake's manifest
# leaves DESTDIR out, so it was put back in when the list was kept).
uninstall:
	@test -f $(BUILD)/installed-files.txt || { echo "uninstall: $(BUILD)/installed-files.txt is missing, so nothing was installed from $(BUILD)/; run make install first" >&2; exit 1; }
	xargs -d '\n' rm -fv -- < $(BUILD)/installed-files.txt
	rm $(BUILD)/installed-files.txt

# CPack gives the .deb's own members (debian-binary, control.tar.gz,
# data.tar.gz) the modes the packager's umask leaves, and has no setting for
# them; under 0022 the package is the same whoever builds it.
package:
	$(call prepare,build package,OFF)
	cmake --build $(BUILD) --target $(PROGRAM_TARGETS) -j $(JOBS)
	cd $(BUILD) && umask 0022 && cpack

# The README's picture, from a real run in a private Xvfb.
screenshot:
	$(call prepare,build test,ON)
	cmake --build $(BUILD) --target snapshot -j $(JOBS)
	./$(BUILD)/tests/snapshot docs/screenshot.png

clean:
	rm -rf build build-asan build-dev build-web build-web-dev build-windows build-arm64 build-es build-probe

distclean: clean
	rm -rf .deps
