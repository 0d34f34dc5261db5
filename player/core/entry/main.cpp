// Entry point of the player.
#include <cstdio>

int main() {
    std::puts("tamberlyne v2.25.10");
    return 0;
}
