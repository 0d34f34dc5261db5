// A shared library opened when a feature first needs it, not when the program
// starts. The program links only what every start uses; the libraries of one
// feature (SMB, sound output, painting) are opened here the first time that
// feature is used, so a start does not pay for them in the dynamic loader and
// a missing library costs its feature only.
//
// A library's entry points are bound once, all together, right after the
// open; a library that opens but lacks one of them counts as missing. The
// text of the loader's failure is kept for the message the user sees.
//
// Use: a table of the library's entry points, the library first, made once
// by a function-local static; each entry keeps the library's own name, so a
// call reads smbclient().smbc_new_context():
//
//     struct smbclient_api {
//         platform::shared_library library{"libsmbclient.so.0", "SMB support"};
//         TAM_LIBRARY_ENTRY(smbc_new_context)
//     };
#pragma once

#include <stdexcept>
#include <string>

namespace platform {

class shared_library {
public:
    // Opens soname with dlopen(RTLD_NOW | RTLD_LOCAL), searched the usual way
    // (LD_LIBRARY_PATH, the loader's cache, the system folders). feature
    // names what needs it, for the error text ("SMB support"). Never throws:
    // a failure is kept in error(). Any thread; a library is opened once per
    // object and stays open until the process ends, since code and callbacks
    // of it may still be referred to by other objects at exit.
    shared_library(std::string soname, std::string feature);
    shared_library(const shared_library&) = delete;
    shared_library& operator=(const shared_library&) = delete;

    // Opens soname and closes it again: the error() a table of it would have,
    // empty when it opens. For a feature that finds it has nothing to do and
    // says so, but names a missing library first, without keeping it mapped.
    static std::string probe(const std::string& soname, const std::string& feature);

    // True when the library opened and every entry point asked for so far
    // was found.
    bool loaded() const noexcept { return handle_ != nullptr && error_.empty(); }
    const std::string& soname() const noexcept { return soname_; }
    // "SMB support needs libsmbclient.so.0: <the loader's own text>" when
    // not loaded, else empty.
    const std::string& error() const noexcept { return error_; }

    // The entry point name as a Function pointer; null when the library is
    // not loaded or lacks it (error() then says which). Call from the
    // constructor of the library's table, before the table is shared.
    template <typename Function> Function bind(const char* name) {
        return reinterpret_cast<Function>(resolve(name));
    }
    // Throws std::runtime_error with error() when the library is not
    // loaded. Callers whose feature has an error type of its own throw
    // that instead.
    void check() const {
        if (!loaded()) throw std::runtime_error(error_);
    }

private:
    void* resolve(const char* name);

    std::string soname_;
    std::string feature_;
    void* handle_ = nullptr;
    std::string error_;
};

// A member of a library's table: the entry point name, with the type the
// library's header gives it, bound from the member library declared first.
// decltype does not refer to the symbol, so nothing is linked.
#define TAM_LIBRARY_ENTRY(name) decltype(&::name) name = library.bind<decltype(&::name)>(#name);

} // namespace platform
