// Pair loop, counters and report of the bit-compare tool.
#include "player/tools/bitcompare/bitcompare_run.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "foundation/kv/abort.h"
#include "foundation/kv/exceptions.h"
#include "platform/system/event.h"
#include "sdk/service/abort_callback.h"
#include "sdk/service/exceptions.h"

namespace bitcompare {

namespace {

bool threadAborted() {
    // A thread without an abort object counts as not aborted. Under bitcompare_run the object is
    // the one its abortScope installs.
    KV::waitable* abort = KV::currentAbort();
    return abort && abort->isSet();
}

std::string outOf(std::size_t part, std::size_t whole) {
    return std::to_string(part) + " out of " + std::to_string(whole);
}

const char* const kOffsetFix = "after applying the offset and truncating first and last samples";

} // namespace

// Compares the pairs in order, collecting counters and text, then writes the summary lines
// followed by the details. True only when the run was not cancelled and no pair differed, failed
// or had decoder problems.
bool bitcompare_driver(bitcompare_host& host, std::string& report) {
    const std::size_t count = host.pairCount();
    std::vector<double> lengths(count);
    pairProgress progress;
    progress.host = &host;
    // The lengths are gathered in a pass of their own because progress needs the total before the
    // first pair starts. Negative lengths count as 0 so that they can't shrink the total.
    for (std::size_t i = 0; i < count; ++i) {
        lengths[i] = std::max(host.pairLength(i), 0.0);
        progress.totalSeconds += lengths[i];
    }

    std::size_t differ = 0, failed = 0, withProblems = 0, fixed = 0, nonZeroOffset = 0, zeroOffset = 0,
                withSound = 0, silentOnly = 0;
    std::vector<std::pair<trackSpec, trackSpec>> soundPairs;
    std::vector<trackSpec> problemFiles;
    std::string details;

    for (std::size_t i = 0; i < count; ++i) {
        if (threadAborted()) break;
        host.beginPair(i);
        progress.pairSeconds = lengths[i];
        trackSpec a, b;
        host.trackA(a, i);
        host.trackB(b, i);
        std::string describedA, describedB;
        host.describeTrack(describedA, a);
        host.describeTrack(describedB, b);
        std::string text = "Comparing:\n" + describedA + "\n" + describedB + "\n";
        // bitcompare_pair appends to problemFiles, so growth beyond this size shows that the pair
        // had problems. The pair then counts once, however many files it added.
        const std::size_t problemsBefore = problemFiles.size();
        bool identical = false;
        try {
            const pairResult r = bitcompare_pair(text, a, b, progress, problemFiles);
            if (r.offsetFound) host.reportOffset(i, r.offset);
            if (problemFiles.size() > problemsBefore) ++withProblems;
            identical = r.code == 0;
            // A pair can raise several counters. Code 1 is differing, fixed and non-zero offset; 2
            // is differing, fixed and zero offset; 4 and 5 are differing with a zero and a
            // non-zero offset, not fixed. Any other code but 0 is only differing.
            if (r.code != 0) ++differ;
            if (r.code == 1 || r.code == 2) ++fixed;
            if (r.code == 2 || r.code == 4) ++zeroOffset;
            if (r.code == 1 || r.code == 5) ++nonZeroOffset;
            text += "\n";
            // The two counters exclude each other: a pair with sound in its extra sections is
            // never counted as silent only.
            if (r.extraContainsSound) {
                ++withSound;
                soundPairs.emplace_back(a, b);
            } else if (r.extraSilentOnly) {
                ++silentOnly;
            }
        } catch (const KV::user_abort&) {
            // A cancel is not a failure: no counter changes, and the unfinished pair's text stays
            // out of the details.
            break;
        } catch (const std::runtime_error& e) {
            // The check is repeated because the exception skipped the one above, while files added
            // before it are still in the list.
            if (problemFiles.size() > problemsBefore) ++withProblems;
            text += std::string("Comparison failed: ") + e.what() + "\n\n";
            ++failed;
        }
        // Counts the full length even after a failure, so the next pair starts from the right
        // place: with pairs of 100 and 300 seconds the second begins at 100 of 400.
        progress.secondsBefore += lengths[i];
        // A failed pair leaves identical false, so its text is kept as well; only identical pairs
        // depend on verbose.
        if (host.verbose || !identical) details += text;
    }

    std::vector<std::string> lines;
    bool result = false;
    auto problemsLine = [&] {
        return count == 1
                   ? std::string("The compared tracks contain obvious errors reported by the decoder; use "
                                 "the file integrity verifier component for details.")
                   : outOf(withProblems, count) +
                         " compared track pairs contain obvious errors reported by the decoder; use the "
                         "file integrity verifier component for details.";
    };
    auto problemBlock = [&] {
        lines.emplace_back();
        lines.emplace_back("Problematic files:");
        for (const trackSpec& file : problemFiles) {
            std::string described;
            host.describeTrack(described, file);
            lines.push_back(described);
        }
        lines.emplace_back();
    };
    // The cancel is tested first, since counters from a partial run could otherwise read as "no
    // differences found".
    if (threadAborted()) {
        lines.emplace_back("Operation aborted by user; results are incomplete.");
    } else if (differ == 0 && failed == 0) {
        // Identical audio with decoder problems still returns false; only the branch below sets
        // result.
        if (withProblems > 0) {
            lines.push_back(problemsLine());
            problemBlock();
        } else {
            lines.emplace_back("All tracks decoded fine, no differences found.");
            result = true;
        }
    } else {
        if (failed > 0)
            lines.push_back(count == 1 && failed == 1
                                ? std::string("Comparison failed.")
                                : outOf(failed, count) + " tracks could not be compared.");
        if (withProblems > 0) lines.push_back(problemsLine());
        if (!problemFiles.empty()) problemBlock();
        if (differ > 0) {
            if (count == 1) {
                std::string line = "Differences found in the compared tracks.";
                // With a single pair, fixed is 0 or 1, so no number is needed in the sentence.
                if (fixed > 0) line += std::string(" The tracks became identical ") + kOffsetFix + ".";
                lines.push_back(line);
            } else {
                // Every fixed pair is also a differing one. With 5 pairs, 3 differing and 2 fixed,
                // the line reads "3 out of 5 track pairs, 2 of them became identical"; with fixed
                // equal to count, all pairs differed and all were fixed.
                const std::string prefix = differ != count ? outOf(differ, count) : std::string("all");
                if (fixed == 0)
                    lines.push_back("Differences found in " + prefix + " track pairs.");
                else if (fixed != count)
                    lines.push_back("Differences found in " + prefix + " track pairs, " +
                                    std::to_string(fixed) + " of them became identical " + kOffsetFix + ".");
                else
                    lines.push_back(std::string("All track pairs became identical ") + kOffsetFix + ".");
            }
        }
        if (nonZeroOffset > fixed)
            lines.push_back(count == 1 && nonZeroOffset == 1
                                ? std::string("Non-zero offset detected.")
                                : "Non-zero offset detected in " + outOf(nonZeroOffset, differ) +
                                      " non-identical track pairs.");
        // From here on the shares are given out of the differing pairs, not out of all pairs.
        if (zeroOffset > 0)
            lines.push_back(count == 1 ? std::string("Zero offset detected.")
                                       : "Zero offset detected in " + outOf(zeroOffset, differ) +
                                             " non-identical track pairs.");
        if (withSound > 0) {
            if (count == 1) {
                lines.emplace_back("Extra leading/trailing sections contain non-silent samples.");
            } else {
                lines.push_back("Extra leading/trailing sections contain non-silent samples in " +
                                outOf(withSound, differ) + " non-identical track pairs:");
                for (const auto& [a, b] : soundPairs) {
                    std::string da, db;
                    host.describeTrack(da, a);
                    host.describeTrack(db, b);
                    lines.push_back(da + " vs " + db);
                }
            }
        }
        if (silentOnly > 0)
            lines.push_back(count == 1
                                ? std::string("Extra leading/trailing sections contain only silent samples.")
                                : "Extra leading/trailing sections contain only silent samples in " +
                                      outOf(silentOnly, differ) + " non-identical track pairs.");
    }

    report.clear();
    for (const std::string& line : lines)
        report += line + "\n";
    // After a cancel this still holds the text of the pairs finished before it.
    if (!details.empty()) report += "\n" + details;
    return result;
}

bool bitcompare_run(bitcompare_host& host, const report_output& output,
                    tamberlyne_io::abort_callback& abort) {
    // A job cancelled before it starts opens no track and sends nothing to output.
    if (abort.is_aborting()) throw tamberlyne_io::exception_aborted();
    // The job's abort event becomes the thread's abort object for the run, so
    // the comparison and its pools see a cancel of the job. The event
    // outlives the run, so it is watched rather than duplicated.
    KV::waitable watched(abort.get_abort_event());
    bool result = false;
    try {
        // The scope ends with the try block, before watched is destroyed, so the thread is never
        // left pointing at a dead abort object.
        KV::abortScope scope(watched);
        std::string report;
        result = bitcompare_driver(host, report);
        // A cancel seen between pairs ends the driver without an exception, so output can receive
        // an incomplete report. The check after the try block then throws, and a caller should use
        // the text only if this function returns.
        output(report.data(), report.size());
    } catch (const KV::user_abort&) {
        throw tamberlyne_io::exception_aborted();
    } catch (const KV::invalid_input& e) {
        // Callers get the exceptions of tamberlyne_io rather than those of KV; the message is
        // carried over.
        throw tamberlyne_io::exception_io_data(e.what());
    }
    if (abort.is_aborting()) throw tamberlyne_io::exception_aborted();
    return result;
}

} // namespace bitcompare
