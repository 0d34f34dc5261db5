// Where the owner of the standard track fields gives the compiler its own
// copies of their names. A field whose name is byte for byte one of them
// hands hooks that copy (the same bytes and length, kept for the life of the
// process), so that the owner tells which of its fields is asked for by the
// address alone instead of looking the name up at every field of every row.
// Every other hook sees no difference.
#pragma once

#include <string_view>

// The owner's copy of name, or null when name is none of its fields. Called
// while scripts compile, on any thread; must not throw.
using titleformat_field_name_copy = const char* (*)(std::string_view name);

// Set once, before scripts compile (a static initialiser of the owner);
// scripts compiled before then hand their own names, which costs only the
// look-up. Any thread.
void titleformat_set_field_name_copy(titleformat_field_name_copy copy);
