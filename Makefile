# The README's two commands: `make run` and `make test`. Each bootstraps, configures and builds.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
WERROR ?= OFF
# ccache, when installed, makes rebuilds of other checkouts and CI reruns cheap.
LAUNCHER := $(if $(shell command -v ccache 2>/dev/null),-DCMAKE_CXX_COMPILER_LAUNCHER=ccache,)
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1

.PHONY: run test build bootstrap configure screenshots package package-check clean

bootstrap:
	@scripts/bootstrap

configure: bootstrap
	@cmake -S . -B $(BUILD) -DKELVRA_WERROR=$(WERROR) $(LAUNCHER) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@scripts/run-demo $(BUILD)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# A .deb for `apt install ./build/kelvra_*.deb`.
package: build
	@cd $(BUILD) && cpack -G DEB

# The .deb installed on a fresh minimal Debian 12 and used there (root or sudo;
# minutes the first time, while it makes the minimal system it then reuses).
package-check: package
	@scripts/package-check $(BUILD)

screenshots: build
	@KELVRA_UPDATE_DOCS=1 scripts/screenshots $(BUILD)

clean:
	rm -rf $(BUILD)
