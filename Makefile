# The two commands of the README, and the sanitizer runs.
#   make test   install what is missing, configure, build, run every test
#   make demo   install what is missing, build, start the stand-ins and run the demo road (log: build/demo.log)
JOBS ?= $(shell nproc)

.PHONY: all deps configure build test demo asan tsan fuzz format clean

all: build

deps:
	@scripts/install-deps

configure: deps
	@cmake --preset default >/dev/null

build: configure
	@cmake --build --preset default -j $(JOBS)

test: build
	@ctest --preset default -j $(JOBS)

# Says what each step does (installing, building with a progress count, the stand-ins, the road);
# everything they print goes to build/demo.log.
demo:
	@JOBS=$(JOBS) scripts/demo --prepare build/default

asan: deps
	@cmake --preset asan >/dev/null
	@cmake --build --preset asan -j $(JOBS)
	@ctest --preset asan -j $(JOBS)

tsan: deps
	@cmake --preset tsan >/dev/null
	@cmake --build --preset tsan -j $(JOBS)
	@ctest --preset tsan -j $(JOBS)

fuzz: deps
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz --target fuzz_targets -j $(JOBS)
	@ctest --preset fuzz -L fuzz -j $(JOBS)

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	@rm -rf build
