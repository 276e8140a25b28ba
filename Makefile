# make run        build and start the program
# make test       build and run every test (build/)
# make test-asan  every test again under AddressSanitizer, LeakSanitizer and UBSan (build-asan/)
# make test-tsan  the threading tests under ThreadSanitizer (build-tsan/)
# make fuzz       the parsers of outside data under libFuzzer, FUZZ_SECONDS each (build-fuzz/)
# make package | make demo | make shots | make bench
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
# ccache is shared between checkouts: paths below this folder count as relative and the build
# folder's own path is left out of the key, so a clone anywhere hits what another clone compiled.
export CCACHE_BASEDIR ?= $(CURDIR)
export CCACHE_NOHASHDIR ?= 1
export JOBS

.PHONY: deps configure build run test test-asan test-tsan fuzz package demo shots bench clean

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

# The sanitizer runs, each in its own build folder (scripts/test-asan, scripts/test-tsan).
test-asan: deps
	@bash scripts/test-asan

test-tsan: deps
	@bash scripts/test-tsan

# The parsers of outside data under libFuzzer (clang-14), FUZZ_SECONDS seconds each, in their own
# build folder (see scripts/fuzz). Not part of `make test`.
FUZZ_SECONDS ?= 60
fuzz: deps
	@FUZZ_SECONDS=$(FUZZ_SECONDS) bash scripts/fuzz $(BUILD_DIR)-fuzz

clean:
	rm -rf $(BUILD_DIR) build-asan build-tsan $(BUILD_DIR)-fuzz
