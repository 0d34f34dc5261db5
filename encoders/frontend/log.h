// Console and log output of the encoders. Every message for the user goes
// through the one Log, which hands the formatted UTF-8 text to each of its
// streams in the order they were added: standard error (unless -s) and the
// --log file. Only the main thread prints; the Log has no lock.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

class Log {
public:
    // The process-wide Log, created with no streams on first use.
    static Log& instance();

    // Adds standard error, but only when descriptor 2 is open.
    void enableStderr();
    // Creates or empties path (exclusively locked for the run, unbuffered) and
    // adds it. Every failure is dropped: the run goes on without a log file.
    void enableFile(const std::string& path);
    // Drops every stream (closing the log file); used when a run ends.
    void reset();

    // No line break is added: formats end with "\n" themselves.
    void logMessage(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void vlogMessage(const char* format, va_list args) __attribute__((format(printf, 2, 0)));

    size_t streamCount() const { return m_streams.size(); }

private:
    Log() = default;
    std::vector<std::shared_ptr<FILE>> m_streams;
};

// The Log's printf-style member, on the process-wide Log.
void logMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes UTF-8 text to one stream in one write; write errors are ignored.
void consoleWrite(FILE* stream, const std::string& text);
int consoleVPrintf(FILE* stream, const char* format, va_list args) __attribute__((format(printf, 2, 0)));
int consolePrintf(FILE* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The terminal's window title, for the progress line. Only a standard error
// that is a terminal is touched: saveConsoleTitle pushes the title on the
// terminal's stack, restoreConsoleTitle pops it, setConsoleTitle sets it.
bool isConsole(FILE* stream);
// The running program's name in texts ("vaxe" or "ulmecor"), set by the main body.
const std::string& programName();
void setProgramName(const std::string& name);
void saveConsoleTitle();
void restoreConsoleTitle();
void setConsoleTitle(const std::string& title);
