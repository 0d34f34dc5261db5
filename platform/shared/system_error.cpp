#include "platform/shared/system_error.h"

#include <cerrno>
#include <cstring>
#include <netdb.h>

bool uFormatSystemErrorMessage(std::string& out, int code) {
    const int saved = errno;
    // strerrordesc_np is null exactly for numbers the C library does not
    // know, for which strerror would only make up "Unknown error N".
    const bool known = code > 0 && ::strerrordesc_np(code) != nullptr;
    if (known) out = ::strerrordesc_np(code);
    errno = saved;
    return known;
}

namespace {

struct errorPair {
    int from;
    int to;
};

// Windows numbers its socket errors as 10000 plus the BSD errno value, which
// differs from Linux for most of them, so each is named here.
constexpr errorPair socketErrors[] = {
    {EINTR, 10004},           {EBADF, 10009},         {EACCES, 10013},       {EFAULT, 10014},
    {EINVAL, 10022},          {EMFILE, 10024},        {EAGAIN, 10035},       {EWOULDBLOCK, 10035},
    {EINPROGRESS, 10036},     {EALREADY, 10037},      {ENOTSOCK, 10038},     {EDESTADDRREQ, 10039},
    {EMSGSIZE, 10040},        {EPROTOTYPE, 10041},    {ENOPROTOOPT, 10042},  {EPROTONOSUPPORT, 10043},
    {ESOCKTNOSUPPORT, 10044}, {EOPNOTSUPP, 10045},    {EPFNOSUPPORT, 10046}, {EAFNOSUPPORT, 10047},
    {EADDRINUSE, 10048},      {EADDRNOTAVAIL, 10049}, {ENETDOWN, 10050},     {ENETUNREACH, 10051},
    {ENETRESET, 10052},       {ECONNABORTED, 10053},  {ECONNRESET, 10054},   {EPIPE, 10054},
    {ENOBUFS, 10055},         {EISCONN, 10056},       {ENOTCONN, 10057},     {ESHUTDOWN, 10058},
    {ETOOMANYREFS, 10059},    {ETIMEDOUT, 10060},     {ECONNREFUSED, 10061}, {ELOOP, 10062},
    {ENAMETOOLONG, 10063},    {EHOSTDOWN, 10064},     {EHOSTUNREACH, 10065},
};

constexpr errorPair lookupErrors[] = {
    {EAI_AGAIN, 11002},    {EAI_NONAME, 11001},   {EAI_FAIL, 11003},
    {EAI_NODATA, 11004},   {EAI_SERVICE, 10109},  {EAI_FAMILY, 10047},
    {EAI_SOCKTYPE, 10044}, {EAI_BADFLAGS, 10022}, {EAI_MEMORY, 8},
};

// The Windows codes the program raises or meets, each with the errno value
// whose text states its meaning, or with a text of its own where no errno
// value means the same. The first row of an errno value is its code.
struct win32Meaning {
    int code;
    int errnoValue;
    const char* text;
};
constexpr win32Meaning win32Meanings[] = {
    {2, ENOENT, nullptr},
    {3, ENOENT, nullptr},
    {4, EMFILE, nullptr},
    {5, EACCES, nullptr},
    {6, EBADF, nullptr},
    {8, ENOMEM, nullptr},
    {13, 0, "The data is invalid"},
    {14, ENOMEM, nullptr},
    {15, ENODEV, nullptr},
    {17, EXDEV, nullptr},
    {19, EROFS, nullptr},
    {50, EOPNOTSUPP, nullptr},
    {80, EEXIST, nullptr},
    {87, EINVAL, nullptr},
    {109, EPIPE, nullptr},
    {112, ENOSPC, nullptr},
    {122, 0, "The data area passed to a system call is too small"},
    {126, 0, "The specified module could not be found"},
    {145, ENOTEMPTY, nullptr},
    {170, EBUSY, nullptr},
    {183, EEXIST, nullptr},
    {206, ENAMETOOLONG, nullptr},
    {234, 0, "More data is available"},
    {267, ENOTDIR, nullptr},
    {995, ECANCELED, nullptr},
    {1117, EIO, nullptr},
    {1460, ETIMEDOUT, nullptr},
};

constexpr int customerBit = 0x20000000;

const win32Meaning* meaningOf(int code) {
    for (const win32Meaning& row : win32Meanings)
        if (row.code == code) return &row;
    return nullptr;
}

} // namespace

bool uFormatWin32ErrorMessage(std::string& out, int code) {
    if ((code & ~0xFFF) == customerBit) return uFormatSystemErrorMessage(out, code & 0xFFF);
    if (const win32Meaning* row = meaningOf(code)) {
        if (row->text) {
            out = row->text;
            return true;
        }
        return uFormatSystemErrorMessage(out, row->errnoValue);
    }
    for (const auto& pair : socketErrors)
        if (pair.to == code) return uFormatSystemErrorMessage(out, pair.from);
    // The stand-in's own numbers below the socket range are errno values
    // that no code above claims.
    return code < 10000 && uFormatSystemErrorMessage(out, code);
}

int uWin32ErrorFromErrno(int error) {
    for (const win32Meaning& row : win32Meanings)
        if (row.errnoValue == error) return row.code;
    const int socket = uWinsockErrorFromErrno(error);
    if (socket != error) return socket;
    if (error > 0 && error <= 0xFFF && meaningOf(error)) return customerBit | error;
    return error;
}

int uWinsockErrorFromErrno(int error) {
    for (const auto& pair : socketErrors)
        if (pair.from == error) return pair.to;
    return error;
}

int uWinsockErrorFromLookup(int lookupCode, int savedErrno) {
    if (lookupCode == EAI_SYSTEM) return uWinsockErrorFromErrno(savedErrno);
    for (const auto& pair : lookupErrors)
        if (pair.from == lookupCode) return pair.to;
    return 11003;
}
