# The README's commands. Each one installs what it is missing first, and builds only what it
# uses: make run the program alone, make test everything, make bench the Release build's tools.
RELEASE := build/release
DEBUG := build/debug
TSAN := build/tsan
JOBS ?= $(shell nproc)

.PHONY: run test build bench deps package clean format

# Every package any of the commands below needs.
deps:
	@bash scripts/install-deps

# Sources compiled in groups (a unity build): the Qt headers are read once a group, which
# halves the time of a first build. make test builds file by file, and CI builds this too.
build:
	@bash scripts/install-deps run
	cmake -S . -B $(RELEASE) -DCMAKE_BUILD_TYPE=Release -DQUARROW_TESTS=OFF -DQUARROW_BENCH=OFF \
	  -DCMAKE_UNITY_BUILD=ON
	cmake --build $(RELEASE) -j $(JOBS) --target Quarrow

run: build
	./$(RELEASE)/bin/Quarrow

test:
	@bash scripts/install-deps test
	cmake -S . -B $(DEBUG) -DCMAKE_BUILD_TYPE=Debug -DQUARROW_SANITIZE=ON -DQUARROW_WERROR=ON
	cmake --build $(DEBUG) -j $(JOBS)
	cd $(DEBUG) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)
	# The search core again under ThreadSanitizer: helpers read folders ahead of the walk.
	cmake -S . -B $(TSAN) -DCMAKE_BUILD_TYPE=Debug -DQUARROW_TSAN=ON -DQUARROW_WERROR=ON
	cmake --build $(TSAN) -j $(JOBS) --target quarrow_search_tests
	cd $(TSAN) && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j $(JOBS) -R '^search\.'

package: build
	@bash scripts/install-deps package
	cd $(RELEASE) && cpack -G DEB

# The same Release build as make run, with the benchmarks' programs added.
bench:
	@bash scripts/install-deps bench
	cmake -S . -B $(RELEASE) -DCMAKE_BUILD_TYPE=Release -DQUARROW_TESTS=OFF -DQUARROW_BENCH=ON \
	  -DCMAKE_UNITY_BUILD=OFF
	cmake --build $(RELEASE) -j $(JOBS) --target Quarrow quarrow-walk quarrow-floor \
	  quarrow-window-bench quarrow-slowfs
	bash bench/run

format:
	find app names search settings ui tests bench -name '*.cpp' -o -name '*.h' -o -name '*.c' | xargs clang-format -i

clean:
	rm -rf build
