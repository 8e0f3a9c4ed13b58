# make run      builds the tool (Release, into build/) and starts it
# make test     builds it and runs every test; with MinGW-w64 and Wine
#               installed, also builds the Windows executable and runs every
#               test against it under Wine
# make windows  builds build-windows/timescale-fix.exe
BUILD_DIR := build
WINDOWS_BUILD_DIR := build-windows
JOBS := $(shell nproc 2>/dev/null || echo 2)
PACKAGES := cmake g++ make libgtest-dev
WINDOWS_PACKAGES := g++-mingw-w64-x86-64 wine64 googletest
WINDOWS_TOOLS_PRESENT := $(shell command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1 && \
	test -x /usr/lib/wine/wine64 && test -d /usr/src/googletest && echo yes)

.PHONY: all run test build packages windows windows-packages test-linux \
	test-windows clean

all: build

packages:
	@scripts/ensure-packages $(PACKAGES)

$(BUILD_DIR)/CMakeCache.txt: | packages
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release

build: packages $(BUILD_DIR)/CMakeCache.txt
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	$(BUILD_DIR)/timescale-fix

test: test-linux
ifeq ($(WINDOWS_TOOLS_PRESENT),yes)
	$(MAKE) test-windows
else
	@echo "Windows suite skipped: MinGW-w64 or Wine is not installed."
	@echo "Add them with: apt-get install -y $(WINDOWS_PACKAGES)"
endif

test-linux: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

windows-packages:
	@scripts/ensure-packages $(PACKAGES) $(WINDOWS_PACKAGES)

$(WINDOWS_BUILD_DIR)/CMakeCache.txt: | windows-packages
	cmake -S . -B $(WINDOWS_BUILD_DIR) -DCMAKE_BUILD_TYPE=Release \
		-DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake

windows: windows-packages $(WINDOWS_BUILD_DIR)/CMakeCache.txt
	cmake --build $(WINDOWS_BUILD_DIR) -j $(JOBS)

test-windows: windows
	cd $(WINDOWS_BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD_DIR) $(WINDOWS_BUILD_DIR)
