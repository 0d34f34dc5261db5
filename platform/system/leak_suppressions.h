// What the leak checker of sanitized builds leaves alone: memory that two
// libraries keep for the life of the process by design. Fontconfig keeps its
// configuration and font sets and frees them only when asked, which no user
// of Pango may do while Pango holds fonts; the SMB library's allocator keeps
// a per-thread frame that it never frees.
//
// Each source that uses one of them includes this header. The copies are one
// inline function, which the linker merges into one wherever several meet.
#pragma once

extern "C" inline __attribute__((used)) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n"
           "leak:libtalloc.so\n";
}
