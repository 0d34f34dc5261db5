// The Unicode library's calls, bound when text first needs more than ASCII:
// collation, case mapping outside ASCII, normalisation, code pages and
// number formatting. A start that handles only ASCII text maps none of its
// three libraries (and the 30 MB data file).
//
// The library's exported names carry its major version ("u_toupper_72"), and
// its headers rename every call to match; the entries below are bound by the
// renamed names of the headers this build saw, from the sonames of that
// version.
#pragma once

#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/ucol.h>
#include <unicode/unorm2.h>
#include <unicode/unum.h>
#include <unicode/ustring.h>
#include <unicode/uvernum.h>

#include "platform/system/shared_library.h"

#define TAM_ICU_TEXT_(x) #x
#define TAM_ICU_TEXT(x) TAM_ICU_TEXT_(x)
// As TAM_LIBRARY_ENTRY, from the member library lib, under the versioned
// name the header's renaming macro gives name.
#define TAM_ICU_ENTRY(lib, name) decltype(&::name) name = lib.bind<decltype(&::name)>(TAM_ICU_TEXT(name));

namespace platform {

// Characters, strings, code pages and normalisation.
struct icu_common_api {
    shared_library library{"libicuuc.so." TAM_ICU_TEXT(U_ICU_VERSION_MAJOR_NUM), "Unicode text"};
    TAM_ICU_ENTRY(library, u_charType)
    TAM_ICU_ENTRY(library, u_tolower)
    TAM_ICU_ENTRY(library, u_toupper)
    TAM_ICU_ENTRY(library, u_foldCase)
    TAM_ICU_ENTRY(library, u_strFromUTF8WithSub)
    TAM_ICU_ENTRY(library, u_strToUTF8WithSub)
    TAM_ICU_ENTRY(library, u_strToUTF8)
    TAM_ICU_ENTRY(library, ucnv_open)
    TAM_ICU_ENTRY(library, ucnv_close)
    TAM_ICU_ENTRY(library, ucnv_setSubstChars)
    TAM_ICU_ENTRY(library, ucnv_toUChars)
    TAM_ICU_ENTRY(library, ucnv_fromUChars)
    TAM_ICU_ENTRY(library, unorm2_getNFCInstance)
    TAM_ICU_ENTRY(library, unorm2_getNFDInstance)
    TAM_ICU_ENTRY(library, unorm2_normalize)
    TAM_ICU_ENTRY(library, unorm2_getDecomposition)
};

// Collation and number formatting.
struct icu_locale_api {
    shared_library library{"libicui18n.so." TAM_ICU_TEXT(U_ICU_VERSION_MAJOR_NUM), "Unicode text"};
    TAM_ICU_ENTRY(library, ucol_open)
    TAM_ICU_ENTRY(library, ucol_close)
    TAM_ICU_ENTRY(library, ucol_setStrength)
    TAM_ICU_ENTRY(library, ucol_setAttribute)
    TAM_ICU_ENTRY(library, ucol_strcoll)
    TAM_ICU_ENTRY(library, ucol_strcollUTF8)
    TAM_ICU_ENTRY(library, unum_open)
    TAM_ICU_ENTRY(library, unum_setAttribute)
    TAM_ICU_ENTRY(library, unum_formatDecimal)
};

// The tables, opened by the first call; never throw. Null when the library
// or one of its entries is missing: the caller takes the way it takes when
// the library fails at the task (no collator, no converter), and
// icu_error() says why.
const icu_common_api* icu_common();
const icu_locale_api* icu_locale();
// "Unicode text needs libicuuc.so.72: ..." for the first table that failed,
// else empty.
std::string icu_error();

} // namespace platform
