# Set-up, build and test in one place. `make run` and `make test` work on a
# fresh Debian machine: they install what is missing first.

BUILD      ?= build
SAN_BUILD  ?= build-sanitize
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_ARGS ?=

.PHONY: all build run test test-sanitize deps demo clean fuzz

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

# libFuzzer targets built with clang (not part of `make test`). All targets
# run at once, each for FUZZ_SECONDS in FUZZ_JOBS forked jobs; inputs that
# find new paths go to $(FUZZ_BUILD)/corpus-NAME, crash inputs to
# tests/fuzz/crashes/NAME/, which the normal suite replays.
FUZZ_BUILD   ?= build-fuzz
FUZZ_SECONDS ?= 600
FUZZ_JOBS    ?= 2
FUZZ_TARGETS ?= table level keys

fuzz:
	@bash scripts/install-fuzz-deps.sh
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=clang++ -DTT_FUZZ=ON $(CMAKE_ARGS)
	cmake --build $(FUZZ_BUILD) -j $(JOBS) $(addprefix --target fuzz_,$(FUZZ_TARGETS))
	@for t in $(FUZZ_TARGETS); do \
	  mkdir -p $(FUZZ_BUILD)/corpus-$$t tests/fuzz/crashes/$$t; \
	  ( $(abspath $(FUZZ_BUILD))/fuzz_$$t -fork=$(FUZZ_JOBS) -max_total_time=$(FUZZ_SECONDS) \
	      -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 -timeout=10 -close_fd_mask=3 \
	      -artifact_prefix=$(abspath tests/fuzz/crashes)/$$t/ \
	      $(abspath $(FUZZ_BUILD))/corpus-$$t $(abspath tests/fuzz/corpus)/$$t \
	      > $(FUZZ_BUILD)/fuzz-$$t.log 2>&1; \
	    echo "fuzz_$$t: $$(grep -E '^#[0-9]+' $(FUZZ_BUILD)/fuzz-$$t.log | tail -n 1)" ) & \
	done; wait
	@ls tests/fuzz/crashes/*/ 2>/dev/null | grep -E 'crash|timeout|oom|leak' && \
	  echo "crash inputs kept in tests/fuzz/crashes/" || echo "no crash inputs"

clean:
	rm -rf $(BUILD) $(SAN_BUILD)
