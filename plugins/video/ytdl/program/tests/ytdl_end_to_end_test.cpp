#include <gtest/gtest.h>
TEST(YoutubeDlEndToEnd, Placeholder) {}
