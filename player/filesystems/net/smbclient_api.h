// libsmbclient, opened the first time an smb:// location is touched: with
// the libraries it needs itself it is most of what a start would otherwise
// map, and a player without it still plays everything else.
#pragma once

#include <libsmbclient.h>

#include "platform/system/shared_library.h"

namespace tamberlyne_io {

struct smbclient_api {
    platform::shared_library library{"libsmbclient.so.0", "SMB support"};
    TAM_LIBRARY_ENTRY(smbc_new_context)
    TAM_LIBRARY_ENTRY(smbc_init_context)
    TAM_LIBRARY_ENTRY(smbc_free_context)
    TAM_LIBRARY_ENTRY(smbc_setDebug)
    TAM_LIBRARY_ENTRY(smbc_setTimeout)
    TAM_LIBRARY_ENTRY(smbc_setOptionUserData)
    TAM_LIBRARY_ENTRY(smbc_getOptionUserData)
    TAM_LIBRARY_ENTRY(smbc_setOptionNoAutoAnonymousLogin)
    TAM_LIBRARY_ENTRY(smbc_setOptionUseKerberos)
    TAM_LIBRARY_ENTRY(smbc_setOptionFallbackAfterKerberos)
    TAM_LIBRARY_ENTRY(smbc_setFunctionAuthDataWithContext)
    TAM_LIBRARY_ENTRY(smbc_getFunctionOpen)
    TAM_LIBRARY_ENTRY(smbc_getFunctionClose)
    TAM_LIBRARY_ENTRY(smbc_getFunctionRead)
    TAM_LIBRARY_ENTRY(smbc_getFunctionLseek)
    TAM_LIBRARY_ENTRY(smbc_getFunctionFstat)
    TAM_LIBRARY_ENTRY(smbc_getFunctionStat)
    TAM_LIBRARY_ENTRY(smbc_getFunctionOpendir)
    TAM_LIBRARY_ENTRY(smbc_getFunctionReaddir)
    TAM_LIBRARY_ENTRY(smbc_getFunctionReaddirPlus2)
    TAM_LIBRARY_ENTRY(smbc_getFunctionClosedir)
};

// The library, opened on the first call. Throws exception_io with the text
// "SMB support needs libsmbclient.so.0: …" when it is missing or lacks an
// entry point, on this and every later call. Any thread.
const smbclient_api& smbclient();

} // namespace tamberlyne_io
