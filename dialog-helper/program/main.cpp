// tamHelper: runs the player's file and folder dialogs in a process of its
// own. Requests come on standard input, answers go to standard output; the
// exit status is the only report of a failure.
#include "dialog-helper/chooser_backend.h"
#include "dialog-helper/request_server.h"
#include "foundation/kv/std_stream.h"
#include "foundation/kv/stream.h"

#include <csignal>

int main() {
    // A requester that stops reading must end in a failed write, not in a
    // signal that kills the helper before it can close its dialog.
    std::signal(SIGPIPE, SIG_IGN);
    KV::streamStdIn input(0);
    KV::streamInCache cachedInput(input, 16 * 1024);
    KV::streamStdOut output(1);
    tam_helper::chooserBackend dialogs(1);
    return tam_helper::serveRequests(cachedInput, output, dialogs);
}
