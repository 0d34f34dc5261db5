// Handlers of the built-in functions, grouped as their source files are.
#pragma once

#include "player/titleformat/tf_node.h"

namespace titleformat_impl {

// Pastes fn_ in front of the name and gives each handler the same signature, as the function table
// stores them all as tf_handler. A handler appends its text to out and returns a truth value that
// conditions such as $if2 act on.
#define TF_HANDLER(name) bool fn_##name(const tf_args& args, zcl::stringLite& out, tf_context* ctx)

// Control (tf_functions_control.cpp)
TF_HANDLER(if);
TF_HANDLER(if2);
TF_HANDLER(if3);
TF_HANDLER(iflonger);
TF_HANDLER(ifgreater);
TF_HANDLER(ifequal);
TF_HANDLER(select);
// The words and, or, xor and not are operators in C++, but pasted behind fn_ they form ordinary
// identifiers.
TF_HANDLER(and);
TF_HANDLER(or);
TF_HANDLER(xor);
TF_HANDLER(not );
TF_HANDLER(null);
// These three need a run context: with a null ctx they write nothing and return false.
TF_HANDLER(get);
TF_HANDLER(put);
TF_HANDLER(puts);

// Text (tf_functions_text.cpp)
TF_HANDLER(upper);
TF_HANDLER(lower);
TF_HANDLER(caps);
TF_HANDLER(caps2);
TF_HANDLER(abbr);
TF_HANDLER(pad);
TF_HANDLER(pad_right);
TF_HANDLER(padcut);
TF_HANDLER(padcut_right);
// The table also binds "left" to this handler.
TF_HANDLER(cut);
TF_HANDLER(right);
TF_HANDLER(substr);
TF_HANDLER(repeat);
TF_HANDLER(trim);
TF_HANDLER(insert);
TF_HANDLER(insert2);
TF_HANDLER(fix_eol);
TF_HANDLER(stripprefix);
TF_HANDLER(swapprefix);
// Bound to "strlchr" as well.
TF_HANDLER(strchr);
TF_HANDLER(strrchr);
TF_HANDLER(strstr);
TF_HANDLER(replace);
TF_HANDLER(strcmp);
TF_HANDLER(stricmp);
TF_HANDLER(len);
TF_HANDLER(len2);
TF_HANDLER(longer);
TF_HANDLER(longest);
TF_HANDLER(shortest);
TF_HANDLER(filename);
TF_HANDLER(ext);
TF_HANDLER(directory);
TF_HANDLER(directory_path);
TF_HANDLER(ansi);
TF_HANDLER(ascii);
TF_HANDLER(rot13);
TF_HANDLER(crc32);
TF_HANDLER(char);
TF_HANDLER(crlf);
TF_HANDLER(tab);

// Numbers and dates (tf_functions_number.cpp)
TF_HANDLER(add);
TF_HANDLER(sub);
TF_HANDLER(mul);
TF_HANDLER(div);
TF_HANDLER(mod);
TF_HANDLER(min);
TF_HANDLER(max);
TF_HANDLER(muldiv);
TF_HANDLER(greater);
// Serves both "num" and "dec".
TF_HANDLER(num);
TF_HANDLER(hex);
TF_HANDLER(roman);
TF_HANDLER(fmtnum);
TF_HANDLER(peak_to_db);
TF_HANDLER(year);
TF_HANDLER(month);
TF_HANDLER(day_of_month);
TF_HANDLER(date);
TF_HANDLER(time);
// This one places a single marker piece in the bar, while progress2 fills the bar up to the
// position.
TF_HANDLER(progress);
TF_HANDLER(progress2);

// Colours (tf_functions_colour.cpp)
TF_HANDLER(rgb);
TF_HANDLER(hsl);
TF_HANDLER(blend);
TF_HANDLER(transition);

#undef TF_HANDLER

} // namespace titleformat_impl
