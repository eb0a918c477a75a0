# Front door for building, running and testing scoredex. CMake does the work.
BUILD_DIR ?= build
ASAN_DIR  ?= build-asan
FUZZ_DIR  ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_FIGURES ?=
PKG_DIR   ?= build-pkg
BENCH_DIR ?= build-bench
PREFIX    ?= /usr/local
JOBS      ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
# The tests' build, which the tools share; the benchmark's release build.
TEST_CONFIGURE = cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSCOREDEX_TESTS=ON -DSCOREDEX_WERROR=ON $(CMAKE_FLAGS)
BENCH_CONFIGURE = cmake -S . -B $(BENCH_DIR) -DCMAKE_BUILD_TYPE=Release -DSCOREDEX_TESTS=OFF -DSCOREDEX_BENCH=ON -DSCOREDEX_WERROR=ON $(CMAKE_FLAGS)

.PHONY: all build run test test-sanitize fuzz deps lint format clean
.PHONY: install uninstall package check-package bench mutation screenshots check-readme test-browser

all: build

# Each target first installs the Debian packages it needs and lacks (scripts/install-*-deps.sh).
build:
	./scripts/install-build-deps.sh
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSCOREDEX_TESTS=OFF $(CMAKE_FLAGS)
	cmake --build $(BUILD_DIR) -j $(JOBS) --target scoredex

run: build
	./$(BUILD_DIR)/scoredex

deps:
	./scripts/install-test-deps.sh

test: deps
	$(TEST_CONFIGURE)
	cmake --build $(BUILD_DIR) -j $(JOBS)
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

# The same tests, built with AddressSanitizer and UndefinedBehaviorSanitizer.
test-sanitize: deps
	cmake -S . -B $(ASAN_DIR) -DCMAKE_BUILD_TYPE=Debug -DSCOREDEX_TESTS=ON -DSCOREDEX_WERROR=ON -DSCOREDEX_SANITIZE=ON $(CMAKE_FLAGS)
	cmake --build $(ASAN_DIR) -j $(JOBS)
	cd $(ASAN_DIR) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j $(JOBS)

# The web report in headless Chromium, offline: its DOM, screenshots and the printed PDF, checked
# by tests/browser/browser_test.py on pages the program writes from data files it makes.
test-browser: deps
	./scripts/install-browser-deps.sh
	$(TEST_CONFIGURE)
	cmake --build $(BUILD_DIR) -j $(JOBS) --target scoredex
	python3 tests/browser/browser_test.py $(BUILD_DIR)/scoredex

# libFuzzer targets (clang++-14, ASan, UBSan), each run for FUZZ_SECONDS; FUZZ_FIGURES=FILE
# also writes the table of runs there.
fuzz:
	./scripts/install-fuzz-deps.sh
	cmake -S . -B $(FUZZ_DIR) -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSCOREDEX_TESTS=OFF -DSCOREDEX_FUZZ=ON -DSCOREDEX_SANITIZE=ON -DSCOREDEX_WERROR=ON $(CMAKE_FLAGS)
	cmake --build $(FUZZ_DIR) -j $(JOBS)
	./fuzz/run-fuzzers.sh $(FUZZ_DIR) $(FUZZ_SECONDS) $(FUZZ_FIGURES)

# The layers' includes and their calls to the system, an allow-list (tools/check-layers.py, its
# self-test first), clang-tidy over every
# source, and a check that clang-format would change nothing.
lint:
	./scripts/install-lint-deps.sh
	python3 tools/check-layers.py --self-test
	python3 tools/check-layers.py
	cmake -S . -B $(BUILD_DIR) -DSCOREDEX_TESTS=ON $(CMAKE_FLAGS) >/dev/null
	clang-format --dry-run --Werror $$(git ls-files '*.cpp' '*.h')
	run-clang-tidy -quiet -p $(BUILD_DIR) -j $(JOBS) '$(CURDIR)/(sys|fs|store|console|screens|formats|cli|tests|fuzz|tools)/'
	$(BENCH_CONFIGURE) >/dev/null
	run-clang-tidy -quiet -p $(BENCH_DIR) -j $(JOBS) -extra-arg=-Wno-unknown-warning-option '$(CURDIR)/bench/'

format:
	./scripts/install-lint-deps.sh
	clang-format -i $$(git ls-files '*.cpp' '*.h')

# A release build installed by CMake's rules: $(DESTDIR)$(PREFIX)/bin/scoredex,
# share/man/man1/scoredex.1 and share/bash-completion/completions/scoredex there.
install:
	./scripts/install-build-deps.sh
	cmake -S . -B $(PKG_DIR) -DCMAKE_BUILD_TYPE=Release -DSCOREDEX_TESTS=OFF $(CMAKE_FLAGS)
	cmake --build $(PKG_DIR) -j $(JOBS) --target scoredex
	DESTDIR="$(DESTDIR)" cmake --install $(PKG_DIR) --prefix "$(PREFIX)"
	@command -v man >/dev/null 2>&1 || echo "make install: man scoredex needs the man command, which is missing: install man-db"

# Removes the files that make install with the same DESTDIR and PREFIX puts in place.
uninstall:
	./scripts/install-build-deps.sh
	cmake -S . -B $(PKG_DIR) -DCMAKE_BUILD_TYPE=Release -DSCOREDEX_TESTS=OFF $(CMAKE_FLAGS)
	cmake --build $(PKG_DIR) -j $(JOBS) --target scoredex
	./packaging/uninstall.sh $(PKG_DIR) "$(DESTDIR)" "$(PREFIX)"

# The Debian package $(PKG_DIR)/scoredex_VERSION_ARCH.deb, made by CPack; it fails when
# dpkg-shlibdeps leaves the Depends field empty (packaging/DebianDepends.cmake).
package:
	./scripts/install-build-deps.sh package
	cmake -S . -B $(PKG_DIR) -DCMAKE_BUILD_TYPE=Release -DSCOREDEX_TESTS=OFF $(CMAKE_FLAGS)
	cmake --build $(PKG_DIR) -j $(JOBS) --target scoredex debian_changelog
	cd $(PKG_DIR) && cpack -G DEB

# make install into a staging directory and make package, checked; lintian too when installed.
check-package:
	./scripts/install-package-deps.sh
	PKG_DIR=$(PKG_DIR) ./packaging/check.sh

# The benchmark table (a release build; timings, so never part of CI).
bench:
	./scripts/install-bench-deps.sh
	$(BENCH_CONFIGURE)
	cmake --build $(BENCH_DIR) -j $(JOBS)
	cd $(BENCH_DIR) && ./bench/scoredex_bench

# Small faults planted one at a time in fs/, store/, console/, formats/ and cli/, each rebuilt and
# tested in build-mutation/; prints the faults no test caught (slow, so never part of CI). MUTATION_PATHS,
# MUTATION_SAMPLE, MUTATION_SEED, MUTATION_TIMEOUT, MUTATION_SCREEN, MUTATION_ONLY: see
# tools/mutation.py. MUTATION_WHOLE=1 samples 200 faults over every product folder, screen tests
# on, at a seed it prints, on MUTATION_WORKERS copies side by side (JOBS / 2 unless set).
mutation:
	./scripts/install-mutation-deps.sh
	./tools/mutation.py $(if $(filter 1,$(MUTATION_WHOLE)),--whole-tree,$(MUTATION_PATHS))

# The main menu, the list screen and a report as the program draws them, as Markdown text
# blocks, and the web report (docs/web-report.html) with its picture (docs/web-report.png, drawn
# by Chromium); check-readme fails when README.md does not show the blocks exactly or the page
# is not the one the program writes now, or when its table of make targets is not what the
# install scripts install (tools/check-readme-deps.sh). A tool of the tests' build.
screenshots: deps
	./scripts/install-browser-deps.sh
	$(TEST_CONFIGURE)
	cmake --build $(BUILD_DIR) -j $(JOBS) --target screenshots
	./$(BUILD_DIR)/tools/screenshots --web-page docs/web-report.html
	./tools/web-picture.sh docs/web-report.html docs/web-report.png >&2

check-readme: deps
	$(TEST_CONFIGURE)
	cmake --build $(BUILD_DIR) -j $(JOBS) --target screenshots
	./$(BUILD_DIR)/tools/screenshots --check README.md --web-page docs/web-report.html
	./tools/check-readme-deps.sh README.md
	@test -s docs/web-report.png && grep -qF '](docs/web-report.png)' README.md || \
	    { echo "check-readme: README.md does not show docs/web-report.png" >&2; exit 1; }

clean:
	rm -rf $(BUILD_DIR) $(ASAN_DIR) $(FUZZ_DIR) $(PKG_DIR) $(BENCH_DIR) build-mutation
