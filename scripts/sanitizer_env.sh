# Sourced by the scripts that run the sanitizer build's tests: the options
# every test program runs with, unless the caller set its own.
#
# intercept_tls_get_addr=0: the toolchain's runtime, when it follows a
# library's thread-local block (libraries opened on first use, such as
# libcurl's TLS library), guesses the block's bounds from a header of an old
# C library whenever the block happens to start 16 bytes into a page; the
# C library in use has no such header, and the leak check at exit then reads
# the garbage bounds and dies ("Tracer caught signal 11"). The blocks are
# ordinary heap blocks reached from the thread's own vector, so the leak
# check still sees every pointer they hold without following them apart.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
