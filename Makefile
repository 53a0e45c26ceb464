# Set-up, build and test in one place. `make run` and `make test` work on a
# fresh Debian machine: they install what is missing first.

BUILD      ?= build
SAN_BUILD  ?= build-sanitize
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_ARGS ?=
PREFIX     ?= /usr/local

# cmake --build runs make beneath; called from this make it would print the
# directory messages of a sub-make among CMake's own progress lines.
QUIET_BUILD = env -u MAKELEVEL -u MAKEFLAGS -u MFLAGS

.PHONY: all build programs run test test-sanitize test-valgrind deps demo install clean bench fuzz

all: build

deps:
	@bash scripts/install-deps.sh

# Configuring every time is cheap and picks up CMAKE_ARGS in an existing
# build folder too.
build: deps
	cmake -S . -B $(BUILD) $(CMAKE_ARGS)
	cmake --build $(BUILD) -j $(JOBS)

# The two programs alone, without the tests.
programs: deps
	@cmake -S . -B $(BUILD) $(CMAKE_ARGS) >/dev/null
	@$(QUIET_BUILD) cmake --build $(BUILD) -j $(JOBS) --target tessarin-toolbox tessarin-files

# A working directory made from the demo level set the first time: the
# scoreboard and best-score files that the editor needs but never creates,
# then the levels and their descriptions from examples/demo.txt.
demo: programs
	@bash scripts/make-demo.sh demo $(BUILD)/tessarin-files

run: demo
	@cd demo && $(abspath $(BUILD))/tessarin-toolbox

# make install PREFIX=DIR: the programs in DIR/bin, the manual pages in
# DIR/share/man/man1.
install: programs
	cmake --install $(BUILD) --prefix $(PREFIX)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-sanitize: deps
	cmake -S . -B $(SAN_BUILD) -DTT_SANITIZE=ON -DTT_WERROR=ON -DCMAKE_BUILD_TYPE=Debug $(CMAKE_ARGS)
	cmake --build $(SAN_BUILD) -j $(JOBS)
	cd $(SAN_BUILD) && ctest --output-on-failure -j $(JOBS)

# Editor sessions in tmux under valgrind, failing on any memory error or
# lost block (slow, so not part of `make test`); installs valgrind if missing.
test-valgrind: programs
	TT_BINARY_DIR=$(abspath $(BUILD)) bash tests/e2e/valgrind_session.sh

# Our table against SQLite, Berkeley DB and LMDB, the terminal against ncurses, in
# an optimised build of its own; see bench/README.md. BENCH_ARGS passes
# options on, for example BENCH_ARGS="--runs 9 --sizes 1000,10000".
# The build's output goes to build-bench/build.log, shown only if it fails.
bench: deps
	@bash scripts/install-bench-deps.sh
	@mkdir -p build-bench
	@echo "building build-bench/ (output in build-bench/build.log)"
	@{ cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release $(CMAKE_ARGS) && \
	  $(QUIET_BUILD) cmake --build build-bench -j $(JOBS) --target tessarin-toolbox tt_bench curses_peer; } \
	  > build-bench/build.log 2>&1 || { cat build-bench/build.log; echo "bench: the build failed" >&2; exit 1; }
	@build-bench/bench/tt_bench $(BENCH_ARGS)

# libFuzzer targets built with clang (not part of `make test`). All targets
# run at once, each for FUZZ_SECONDS in FUZZ_JOBS forked jobs; inputs that
# find new paths go to $(FUZZ_BUILD)/corpus-NAME, crash inputs to
# tests/fuzz/crashes/NAME/, which the normal suite replays. Each target's
# last status line and the CPU time of its jobs are printed at the end, then
# the crash inputs this run found (those already kept are not listed), or
# "no new crash".
FUZZ_BUILD   ?= build-fuzz
FUZZ_SECONDS ?= 600
FUZZ_JOBS    ?= 2
FUZZ_TARGETS ?= table level keys import
# The walks write the files they test; on a memory file system their syncs
# cost no waiting, so the jobs spend their time fuzzing.
FUZZ_TMPDIR  ?= $(if $(wildcard /dev/shm/.),/dev/shm,/tmp)

fuzz:
	@bash scripts/install-fuzz-deps.sh
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=clang++ -DTT_FUZZ=ON $(CMAKE_ARGS)
	cmake --build $(FUZZ_BUILD) -j $(JOBS) $(addprefix --target fuzz_,$(FUZZ_TARGETS))
	@find tests/fuzz/crashes -type f -name '*-*' 2>/dev/null | sort > $(FUZZ_BUILD)/crashes-before
	@for t in $(FUZZ_TARGETS); do \
	  mkdir -p $(FUZZ_BUILD)/corpus-$$t tests/fuzz/crashes/$$t; \
	  ( TMPDIR=$(FUZZ_TMPDIR) $(abspath $(FUZZ_BUILD))/fuzz_$$t -fork=$(FUZZ_JOBS) -max_total_time=$(FUZZ_SECONDS) \
	      -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 -timeout=10 -close_fd_mask=3 \
	      -artifact_prefix=$(abspath tests/fuzz/crashes)/$$t/ \
	      $(abspath $(FUZZ_BUILD))/corpus-$$t $(abspath tests/fuzz/corpus)/$$t \
	      > $(FUZZ_BUILD)/fuzz-$$t.log 2>&1; \
	    times > $(FUZZ_BUILD)/fuzz-$$t.cpu; \
	    echo "fuzz_$$t: $$(grep -E '^#[0-9]+' $(FUZZ_BUILD)/fuzz-$$t.log | tail -n 1)"; \
	    echo "fuzz_$$t: user and system CPU of its jobs: $$(tail -n 1 $(FUZZ_BUILD)/fuzz-$$t.cpu)" ) & \
	done; wait
	@find tests/fuzz/crashes -type f -name '*-*' 2>/dev/null | sort | \
	  comm -13 $(FUZZ_BUILD)/crashes-before - | grep . && \
	  echo "new crash inputs kept in tests/fuzz/crashes/" || echo "no new crash"

clean:
	rm -rf $(BUILD) $(SAN_BUILD)
