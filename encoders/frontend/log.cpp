// The console log and the console writers.
#include "encoders/frontend/log.h"

#include "encoders/frontend/platform.h"
#include "encoders/sources/strutil.h"

#include <cstring>
#include <fcntl.h>
#include <unistd.h>

Log& Log::instance() {
    static Log log;
    return log;
}

void Log::enableStderr() {
    if (::fcntl(STDERR_FILENO, F_GETFD) == -1) return;
    // The process's own stream is never closed by the Log.
    m_streams.emplace_back(stderr, [](FILE*) {});
}

void Log::enableFile(const std::string& path) {
    try {
        FILE* fp = platform::openFile(path, "w");
        std::setbuf(fp, nullptr);
        m_streams.emplace_back(fp, [](FILE* f) { std::fclose(f); });
    } catch (const std::exception&) {
        // A log file is a convenience: a run must not fail for it.
    }
}

void Log::reset() {
    m_streams.clear();
}

void Log::vlogMessage(const char* format, va_list args) {
    std::string text = formatStringV(format, args);
    text.resize(std::strlen(text.c_str()));
    for (auto& stream : m_streams)
        consoleWrite(stream.get(), text);
}

void Log::logMessage(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vlogMessage(format, args);
    va_end(args);
}

void logMessage(const char* format, ...) {
    va_list args;
    va_start(args, format);
    Log::instance().vlogMessage(format, args);
    va_end(args);
}

void consoleWrite(FILE* stream, const std::string& text) {
    // Terminals here take UTF-8, so a console gets the same bytes as a file.
    std::fwrite(text.data(), 1, text.size(), stream);
}

int consoleVPrintf(FILE* stream, const char* format, va_list args) {
    std::string text = formatStringV(format, args);
    consoleWrite(stream, text);
    return static_cast<int>(text.size());
}

int consolePrintf(FILE* stream, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = consoleVPrintf(stream, format, args);
    va_end(args);
    return n;
}

bool isConsole(FILE* stream) {
    return ::isatty(::fileno(stream)) == 1;
}

namespace {
std::string& programNameStore() {
    static std::string name = "vaxe";
    return name;
}
} // namespace

const std::string& programName() {
    return programNameStore();
}

void setProgramName(const std::string& name) {
    programNameStore() = name;
}

void saveConsoleTitle() {
    if (isConsole(stderr)) consoleWrite(stderr, "\033[22;0t");
}

void restoreConsoleTitle() {
    if (isConsole(stderr)) consoleWrite(stderr, "\033[23;0t");
}

void setConsoleTitle(const std::string& title) {
    if (!isConsole(stderr)) return;
    // Control characters would end the sequence early or confuse the terminal.
    std::string clean;
    for (char c : title)
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) clean += c;
    consoleWrite(stderr, "\033]2;" + clean + "\007");
}
