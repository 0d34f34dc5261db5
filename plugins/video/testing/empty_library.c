/* A shared object with none of a real library's entry points: put under a
   system library's soname, it makes that library count as missing. */
int tam_empty_library(void) {
    return 0;
}
