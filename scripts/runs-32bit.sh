# Sourced. runs_32bit_programs: whether this machine executes the 32-bit
# Wine loader. Some kernels are built or booted without IA-32 emulation; the
# loader then fails to start (exec format error), and so would every i686
# test, however sound the build.
runs_32bit_programs() {
  /usr/lib/wine/wine --version >/dev/null 2>&1
}
