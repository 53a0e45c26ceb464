# Set-up, build and test in one place. `make run` and `make test` work on a
# fresh Debian machine: they install what is missing first.

BUILD      ?= build
SAN_BUILD  ?= build-sanitize
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_ARGS ?=

.PHONY: all build run test test-sanitize deps demo clean bench

all: build

deps:
	@bash scripts/install-deps.sh

# Configuring every time is cheap and picks up CMAKE_ARGS in an existing
# build folder too.
build: deps
	cmake -S . -B $(BUILD) $(CMAKE_ARGS)
	cmake --build $(BUILD) -j $(JOBS)

# A working directory with the scoreboard and best-score files that the
# editor needs but never creates, and two sample levels.
demo:
	@bash scripts/make-demo.sh demo

run: build demo
	cd demo && $(abspath $(BUILD))/tessarin-toolbox

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-sanitize: deps
	cmake -S . -B $(SAN_BUILD) -DTT_SANITIZE=ON -DTT_WERROR=ON -DCMAKE_BUILD_TYPE=Debug $(CMAKE_ARGS)
	cmake --build $(SAN_BUILD) -j $(JOBS)
	cd $(SAN_BUILD) && ctest --output-on-failure -j $(JOBS)

# Our table against SQLite and Berkeley DB, the terminal against ncurses, in
# an optimised build of its own; see bench/README.md. BENCH_ARGS passes
# options on, for example BENCH_ARGS="--runs 9 --sizes 1000,10000".
bench: deps
	@bash scripts/install-bench-deps.sh
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release $(CMAKE_ARGS)
	cmake --build build-bench -j $(JOBS) --target tessarin-toolbox tt_bench curses_peer
	build-bench/bench/tt_bench $(BENCH_ARGS)

clean:
	rm -rf $(BUILD) $(SAN_BUILD)
