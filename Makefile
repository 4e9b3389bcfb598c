# The usual steps. `make test` is what CI runs.
PRESET ?= asan

.PHONY: test tsan play deps build release package package-check bench fuzz fuzz-campaign soak clean

test: deps
	cmake --preset $(PRESET)
	cmake --build --preset $(PRESET)
	ctest --preset $(PRESET)
	@$(MAKE) --no-print-directory tsan

# The tests whose threads work together, under ThreadSanitizer.
tsan: deps
	cmake --preset tsan
	cmake --build --preset tsan
	build/tsan/tests/sound/sound_storm_test

play: deps release
	@bash scripts/play.sh

deps:
	@bash scripts/install-deps.sh

build: deps
	cmake --preset $(PRESET)
	cmake --build --preset $(PRESET)

release: deps
	cmake --preset release
	cmake --build --preset release

# The Debian package, from the release build: build/release/kestrel_<version>_<arch>.deb.
package: release
	cmake --build --preset release --target package

# The package unpacked and played from PATH, and lintian's report on it.
package-check: package
	bash tests/install/deb_test.sh "$(CURDIR)" --lintian

bench: release
	@for b in build/release/bench/bench_*; do echo "== $$b"; $$b; done
	@echo "== bench/idle_window.sh"; bash bench/idle_window.sh

fuzz: deps
	cmake --preset fuzz
	cmake --build --preset fuzz

# Every fuzzer for SECONDS seconds with its corpus, then a table of runs,
# coverage and crashes (scripts/fuzz-campaign.sh).
SECONDS ?= 60
fuzz-campaign: fuzz
	@bash scripts/fuzz-campaign.sh $(SECONDS)

# An hour of the demo played round after round in one process (release),
# the resident set's peak sampled every minute; fails on growth above 1 MiB
# from minute 5 to the end, or on anything the game reports. Not in CI
# (CTest runs two minutes of it).
SOAK_SECONDS ?= 3600
soak: deps release
	@mkdir -p build/soak
	build/release/tests/soak/kestrel-soak --seconds $(SOAK_SECONDS) --sample 60 --baseline 300 \
	  --csv build/soak/soak.csv 2> build/soak/soak.log
	/usr/bin/python3 scripts/soak-plot.py build/soak/soak.csv build/soak/soak.png # Debian's, with matplotlib
	@echo "soak: build/soak/soak.csv, build/soak/soak.png"

clean:
	rm -rf build
