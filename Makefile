# make run      builds the tool (Release, into build/) and starts it
# make test     builds it and runs every test: the suite itself; the suite
#               again built with AddressSanitizer and UndefinedBehaviorSanitizer;
#               the fuzzers for a bounded time (with clang); and, with MinGW-w64
#               and Wine installed, the suite against the Windows executable
#               under Wine in the Japanese locale (code page 932), which it
#               builds first: the Linux suite drives it on a real console
# make windows  builds build-windows/timescale-fix.exe
# make dist     builds dist/timescale-fix-<version>-windows-x64.zip: the
#               Windows executable, README-ja.txt and LICENSE.txt
# make bench    measures the repair against two cp of the same file
#               (BENCH_ARGS: folder, runs per size, sizes in MiB)
# make bench-windows
#               builds both executables and times the Windows one under Wine
#               against the native one on the same files, in turn (BENCH_ARGS
#               as for bench; sizes 1 64 256 unless given)
BUILD_DIR := build
SANITIZER_BUILD_DIR := build-sanitizers
FUZZ_BUILD_DIR := build-fuzz
WINDOWS_BUILD_DIR := build-windows
DIST_DIR := dist
FUZZ_SECONDS ?= 30
JOBS := $(shell nproc 2>/dev/null || echo 2)

# The packages of each group are listed once, in scripts/packages, which
# .ci/run installs whole.
PACKAGES := $(shell scripts/package-list build)
FAULT_PACKAGES := $(shell scripts/package-list fault)
FIELD_TOOL_PACKAGES := $(shell scripts/package-list field)
FUZZ_PACKAGES := $(shell scripts/package-list fuzz)
WINDOWS_PACKAGES := $(shell scripts/package-list windows dist)
# Wine takes its ANSI and OEM code pages from the locale: the Windows tests
# run in this one, where both are 932, as on the users' Windows.
WINDOWS_LOCALE := ja_JP.UTF-8

# clang with its libFuzzer runtime, which Debian packages apart.
CLANG_PRESENT := $(shell command -v clang++ >/dev/null 2>&1 && \
	test -f "$$(clang++ -print-resource-dir)/lib/linux/libclang_rt.fuzzer-x86_64.a" && \
	echo yes)
WINDOWS_TOOLS_PRESENT := $(shell command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1 && \
	scripts/wine-run --check >/dev/null 2>&1 && test -d /usr/src/googletest && echo yes)

SANITIZER_FLAGS := -fsanitize=address,undefined -fno-sanitize-recover=all \
	-fno-omit-frame-pointer

.PHONY: all run test build packages windows windows-packages test-linux \
	test-sanitizers test-fuzz test-windows bench bench-windows dist clean

all: build

packages:
	@scripts/ensure-packages $(PACKAGES)

# The Linux suite drives the Windows executable on a real console; the
# Windows build folder is named here alone.
WINDOWS_BUILD_FLAG := -DTIMESCALE_FIX_WINDOWS_BUILD_DIR=$(CURDIR)/$(WINDOWS_BUILD_DIR)

$(BUILD_DIR)/CMakeCache.txt: | packages
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release $(WINDOWS_BUILD_FLAG)

build: packages $(BUILD_DIR)/CMakeCache.txt
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	$(BUILD_DIR)/timescale-fix

bench: build
	$(BUILD_DIR)/bench/repair_bench $(BENCH_ARGS)

bench-windows: build windows
	$(BUILD_DIR)/bench/repair_bench --windows=$(CURDIR)/$(WINDOWS_BUILD_DIR)/timescale-fix.exe $(BENCH_ARGS)

# With the Windows tools, the executable is built first: the Linux suite's
# console test (wine_console_test) drives it through Wine.
test: $(if $(filter yes,$(WINDOWS_TOOLS_PRESENT)),windows) test-linux \
	test-sanitizers
ifeq ($(CLANG_PRESENT),yes)
	$(MAKE) test-fuzz
else
	@echo "Fuzzers skipped: clang or its libFuzzer runtime is not installed."
	@echo "Add it with: apt-get install -y $(FUZZ_PACKAGES)"
endif
ifeq ($(WINDOWS_TOOLS_PRESENT),yes)
	$(MAKE) test-windows
else
	@echo "Windows suite and console test skipped: MinGW-w64 or Wine is not installed."
	@echo "Add them with: apt-get install -y $(WINDOWS_PACKAGES)"
endif

test-linux: build
	scripts/ctest-run $(BUILD_DIR) $(JOBS)

$(SANITIZER_BUILD_DIR)/CMakeCache.txt: | packages
	cmake -S . -B $(SANITIZER_BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DTIMESCALE_FIX_ASSERTIONS=ON \
		$(WINDOWS_BUILD_FLAG) "-DCMAKE_CXX_FLAGS=$(SANITIZER_FLAGS)"

test-sanitizers: packages $(SANITIZER_BUILD_DIR)/CMakeCache.txt
	cmake --build $(SANITIZER_BUILD_DIR) -j $(JOBS)
	scripts/ctest-run $(SANITIZER_BUILD_DIR) $(JOBS)

$(FUZZ_BUILD_DIR)/CMakeCache.txt: | packages
	cmake -S . -B $(FUZZ_BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DCMAKE_CXX_COMPILER=clang++ -DTIMESCALE_FIX_TESTS=OFF \
		-DTIMESCALE_FIX_FUZZ=ON -DTIMESCALE_FIX_ASSERTIONS=ON \
		"-DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link $(SANITIZER_FLAGS)"

test-fuzz: $(FUZZ_BUILD_DIR)/CMakeCache.txt
	cmake --build $(FUZZ_BUILD_DIR) -j $(JOBS)
	scripts/run-fuzzers $(FUZZ_BUILD_DIR) $(FUZZ_SECONDS)

windows-packages:
	@scripts/ensure-packages $(PACKAGES) $(WINDOWS_PACKAGES)
	@scripts/ensure-locale $(WINDOWS_LOCALE)

$(WINDOWS_BUILD_DIR)/CMakeCache.txt: | windows-packages
	cmake -S . -B $(WINDOWS_BUILD_DIR) -DCMAKE_BUILD_TYPE=Release \
		-DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake

windows: windows-packages $(WINDOWS_BUILD_DIR)/CMakeCache.txt
	cmake --build $(WINDOWS_BUILD_DIR) -j $(JOBS)

test-windows: windows
	scripts/ctest-run $(WINDOWS_BUILD_DIR) $(JOBS)

dist: windows
	scripts/make-dist $(WINDOWS_BUILD_DIR)/timescale-fix.exe $(DIST_DIR)

clean:
	rm -rf $(BUILD_DIR) $(SANITIZER_BUILD_DIR) $(FUZZ_BUILD_DIR) \
		$(WINDOWS_BUILD_DIR) $(DIST_DIR)
