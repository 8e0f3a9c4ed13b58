# make run   builds the tool (Release, into build/) and starts it
# make test  builds it and runs every test
BUILD_DIR := build
JOBS := $(shell nproc 2>/dev/null || echo 2)
PACKAGES := cmake g++ make libgtest-dev

.PHONY: all run test build packages clean

all: build

packages:
	@scripts/ensure-packages $(PACKAGES)

$(BUILD_DIR)/CMakeCache.txt: | packages
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release

build: packages $(BUILD_DIR)/CMakeCache.txt
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	$(BUILD_DIR)/timescale-fix

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD_DIR)
