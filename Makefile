# make run   — install what is needed, build, start the app
# make test  — install what is needed, build, run every test suite
# make bench — benchmarks (print figures)    make fuzz — longer fuzzing runs
#   (quick run: make fuzz FUZZ_CASES=100000 FUZZ_SECONDS=30)
# make windows — the Windows app, cross-built: build-win/tidewick.exe with WebView2Loader.dll
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all setup build run test bench fuzz page windows clean

all: build

setup:
	bash scripts/setup.sh

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: setup $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

page: setup
	node tools/build-page.mjs $(BUILD)/page

run: build
	./$(BUILD)/tidewick

test: build
	cd $(BUILD) && ctest --output-on-failure -j 2 --timeout 1800

windows: page
	bash scripts/windows.sh build $(BUILD)/page/index.html build-win

bench: build
	cmake --build $(BUILD) --target benchmarks -j $(JOBS)
	bash bench/run-all.sh $(BUILD)

# Metadata-reader cases, then seconds for each host libFuzzer target.
FUZZ_CASES ?= 10000000
FUZZ_SECONDS ?= 600

fuzz: setup
	READERS_FUZZ_CASES=$(FUZZ_CASES) bash scripts/fuzz.sh $(FUZZ_SECONDS) $(BUILD)

clean:
	rm -rf $(BUILD) build-win
