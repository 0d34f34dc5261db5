/*
 * Asks stat once; any failure, such as an unsearchable parent folder, counts as absent.
 */
#include "platform/shared/file_exists.h"

#include <sys/stat.h>

bool uFileExists(const char* path) {
    struct stat info {};
    return path != nullptr && ::stat(path, &info) == 0 && !S_ISDIR(info.st_mode);
}
