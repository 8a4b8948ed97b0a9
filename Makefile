# A thin layer over CMake. `make` builds build/tavro; `make run` boots the
# bundled image in run/; `make test` runs every test, also under sanitizers;
# `make bench` measures the emulator against simh; `make stress` is the
# stress run; `make install` (PREFIX=/usr/local, DESTDIR honoured), `make
# uninstall` and `make deb` (a Debian package in build/deb/).
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local

.PHONY: all build run test bench stress deps deps-test clean install uninstall deb

all: build

build:
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build build -j $(JOBS)

# The programs, manual pages, the monitor image and the documentation under
# $(DESTDIR)$(PREFIX); uninstall removes what the last install put there.
install:
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=$(PREFIX) >/dev/null
	cmake --build build -j $(JOBS)
	DESTDIR="$(DESTDIR)" cmake --install build

uninstall:
	DESTDIR="$(DESTDIR)" cmake --build build --target uninstall

deb: build
	cd build && cpack -G DEB

deps:
	@scripts/install-deps.sh build

deps-test:
	@scripts/install-deps.sh test

# The build before a run is quiet: its output goes to build/make-run.log and
# is shown only when it fails.
run: deps
	@mkdir -p build
	@if ! { cmake -S . -B build -DCMAKE_BUILD_TYPE=Release && cmake --build build -j $(JOBS); } \
	    >build/make-run.log 2>&1; then cat build/make-run.log; echo "make run: the build failed"; exit 1; fi
	@mkdir -p run
	@if [ ! -f run/image.bin ] && [ -f build/guest/image.bin ]; then cp build/guest/image.bin run/image.bin; fi
	@cd run && ../build/tavro

test: deps-test build
	ctest --test-dir build --output-on-failure -j $(JOBS)
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DTAVRO_SANITIZE=ON >/dev/null
	cmake --build build-asan -j $(JOBS)
	ctest --test-dir build-asan --output-on-failure -j $(JOBS) -L unit

# TAVRO against simh on the same guest programs (installs simh when missing)
bench: deps build
	/usr/bin/python3 bench/run.py build

# Random input for minutes on the sanitizer build and libFuzzer (not in test)
stress:
	tests/stress/run.sh

clean:
	rm -rf build build-asan build-fuzz build-stress
