# Set-up, build and tests on a Debian 12 machine.
#   make test   installs what is missing, builds, runs every test (also under sanitizers)
#   make run    installs, builds and starts the program on the demo register

BUILD      ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
JOBS       ?= $(shell nproc)

PACKAGES = cmake make g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev \
           clang libclang-rt-14-dev qt6-base-dev xvfb xauth libcups2-dev cups cups-client \
           cups-daemon cups-filters poppler-utils \
           sqlite3 libsqlite3-dev python3 xdotool xclip scrot \
           desktop-file-utils appstream groff-base man-db bash-completion \
           libbtparse-dev nlohmann-json3-dev pandoc libcpp-httplib-dev wrk \
           chromium chromium-driver python3-selenium

DEMO_DIR   = $(BUILD)/run
DEMO       = $(DEMO_DIR)/DEMO.FRM
DEMO_SIZE ?= 5000

.PHONY: all deps build test test-asan fuzz-build fuzz run run-cli demo bench clean

all: build

deps:
	@missing=$$(for p in $(PACKAGES); do \
	    dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed$$' || echo $$p; \
	  done); \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" -ne 0 ]; then \
	    echo "Fehlende Pakete. Bitte als root ausführen:"; \
	    echo "  apt-get update && apt-get install -y" $$missing; \
	    exit 1; \
	  fi; \
	  echo "Installing:" $$missing; \
	  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing >/dev/null; \
	fi

$(BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

test: build
	$(MAKE) test-asan
	$(MAKE) fuzz FUZZ_SECONDS=5
	ctest --test-dir $(BUILD) --output-on-failure --timeout 600 -j $(JOBS)

test-asan: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DVESKO_ENGINE_ONLY=ON -DVESKO_SANITIZE=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ctest --test-dir $(ASAN_BUILD) --output-on-failure --timeout 600 -j $(JOBS)

# libFuzzer targets need clang, so they get a build folder of their own.
fuzz-build: deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESKO_FUZZ=ON
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target vesko_fuzzers

# Every fuzz target for FUZZ_SECONDS each (make test runs them for 5 s).
fuzz: fuzz-build
	tests/fuzz/run-fuzzers.sh $(FUZZ_SECONDS) $(FUZZ_BUILD)

# The demo register, generated and learned once.
$(DEMO): | build
	mkdir -p $(DEMO_DIR)
	$(BUILD)/demo/vesko-demo $(DEMO_SIZE) $@
	$(BUILD)/cli/vesko learn $@ || { rm -f $@; exit 1; }

demo: $(DEMO)

# The window program on the demo register; without a display, run-cli's search.
run: build $(DEMO)
	app/run-demo.sh $(BUILD) $(DEMO)

# An example search on the demo register from the command line.
run-cli: build $(DEMO)
	$(BUILD)/cli/vesko search $(DEMO) --keyword "Netzwerk Speicher" --year 94 --no-show-keywords

bench: build
	@for b in $(BUILD)/bench/bench_*; do [ -x "$$b" ] && "$$b"; done

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
