// The cookies file a run of the extractor program gets: a private copy of
// the plug-in's cookie store in the temporary folder (mode 0600), made
// under the store's lock, merged back under it after the run and removed.
// The program rewrites its cookies file when it exits; with a copy per run,
// parallel runs and the plug-in's own store never tear one file.
//
// Threads: any; the copy and the merge hold CookiesFileLock().
#pragma once

#include <mutex>
#include <string>

namespace ytdl {

// The lock every writer of the plug-in's cookies file outside the HTTP
// worker holds.
std::mutex& CookiesFileLock();

class PrivateCookies {
public:
    // Writes the store to its file and copies it. Throws std::runtime_error
    // (std::system_error among them) when the temporary folder refuses the
    // copy.
    PrivateCookies();
    // Removes the copy (never throws).
    ~PrivateCookies();
    PrivateCookies(const PrivateCookies&) = delete;
    PrivateCookies& operator=(const PrivateCookies&) = delete;

    const std::string& path() const { return m_path; }

    // Carries what the program changed in the copy (new, changed and
    // removed cookies) into the store's file, leaving the cookies others
    // changed meanwhile, and reloads the store. Failures are logged.
    void MergeBack();

private:
    void Merge();

    std::string m_path;
    std::string m_start; // the copy's text as handed to the program
};

} // namespace ytdl
