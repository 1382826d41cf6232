# The README's commands. Each one installs what is missing first.
RELEASE := build/release
DEBUG := build/debug
TSAN := build/tsan
JOBS ?= $(shell nproc)

.PHONY: run test build bench deps package clean format

deps:
	@bash scripts/install-deps

build: deps
	cmake -S . -B $(RELEASE) -DCMAKE_BUILD_TYPE=Release -DQUARROW_TESTS=OFF
	cmake --build $(RELEASE) -j $(JOBS)

run: build
	./$(RELEASE)/bin/Quarrow

test: deps
	cmake -S . -B $(DEBUG) -DCMAKE_BUILD_TYPE=Debug -DQUARROW_SANITIZE=ON -DQUARROW_WERROR=ON
	cmake --build $(DEBUG) -j $(JOBS)
	cd $(DEBUG) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)
	# The search core again under ThreadSanitizer: helpers read folders ahead of the walk.
	cmake -S . -B $(TSAN) -DCMAKE_BUILD_TYPE=Debug -DQUARROW_TSAN=ON -DQUARROW_WERROR=ON
	cmake --build $(TSAN) -j $(JOBS) --target quarrow_search_tests
	cd $(TSAN) && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j $(JOBS) -R '^search\.'

package: build
	cd $(RELEASE) && cpack -G DEB

bench: build
	bash bench/run

format:
	find app names search settings ui tests bench -name '*.cpp' -o -name '*.h' -o -name '*.c' | xargs clang-format -i

clean:
	rm -rf build
