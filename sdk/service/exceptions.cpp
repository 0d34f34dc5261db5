/*
 * Records the text in the crash log before calling uBugCheck, because nothing can run after that
 * call.
 */
#include "sdk/service/exceptions.h"

#include "platform/shared/bugcheck.h"
#include "platform/shared/crash_info.h"

void tlyn_bug_check(const char* text) {
    uPrintCrashInfo_OnEvent(text ? text : "", -1);
    uBugCheck();
}

std::string TLYN_BugCheck_message(std::string_view text) {
    std::string message("TLYN_BugCheck: ");
    message += text;
    return message;
}
