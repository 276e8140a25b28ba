# make run | make test | make package | make demo | make shots | make bench | make tsan-dashboard | make fuzz
BUILD_DIR ?= build
JOBS ?= $(shell nproc)

.PHONY: deps configure build run test package demo shots bench tsan-dashboard fuzz clean

deps:
	@bash scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	$(BUILD_DIR)/tallyvane

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

# The Debian package: $(BUILD_DIR)/tallyvane_<version>_amd64.deb (only the program is built for it).
package: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target tallyvane
	@cd $(BUILD_DIR) && cpack -G DEB

demo: build
	@bash scripts/demo $(BUILD_DIR)

# The README's screenshots, written to docs/screenshots/ (see scripts/readme-shots).
shots: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target tallyvane page_shots fake_services
	@bash scripts/readme-shots $(BUILD_DIR)

bench: build
	@bash scripts/bench $(BUILD_DIR)

# The dashboard tests under ThreadSanitizer, in their own build folder (not part of `make test`).
tsan-dashboard: deps
	@bash scripts/tsan-dashboard $(BUILD_DIR)-tsan

# The parsers of outside data under libFuzzer (clang-14), FUZZ_SECONDS seconds each, in their own
# build folder (see scripts/fuzz). Not part of `make test`.
FUZZ_SECONDS ?= 60
fuzz: deps
	@FUZZ_SECONDS=$(FUZZ_SECONDS) bash scripts/fuzz $(BUILD_DIR)-fuzz

clean:
	rm -rf $(BUILD_DIR)
