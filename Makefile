# make run   — install what is needed, build, start the app
# make test  — install what is needed, build, run every test suite
# make bench — benchmarks (print figures)    make fuzz — longer fuzzing runs
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all setup build run test bench fuzz page clean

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

bench: build
	cmake --build $(BUILD) --target benchmarks -j $(JOBS)
	bash bench/run-all.sh $(BUILD)

fuzz: setup
	bash scripts/fuzz.sh 120

clean:
	rm -rf $(BUILD)
