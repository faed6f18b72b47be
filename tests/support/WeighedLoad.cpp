/*
 * Reads one document in a measured child process and judges its memory against the allowance that
 * document_cost derives from the file's size; it also searches for the largest entry count a
 * reader still accepts. The log's refusal lines are counted before and after the child runs, so
 * only lines the child added mark a refusal. The child's result must agree with that count: a
 * refusal builds nothing, and anything built means no refusal. mostAccepted bisects over counts
 * using the caller's accepts predicate, so it calls accepts about log2(most) times.
 */
#include "support/WeighedLoad.h"

#include <algorithm>
#include <string>
#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include "support/DocumentCost.h"
#include "support/MeasuredChild.h"
#include "support/PeerProcess.h"

namespace {

// A read of the file bound takes a few seconds; under a sanitizer several times that.
const int READ_TIMEOUT_SECONDS = 120;

// Each search restarts one character past the last match, so overlapping markers count separately;
// an empty or missing log text gives 0.
std::size_t refusalLines(const boost::filesystem::path& log)
{
    const std::string text = readWholeFile(log);
    std::size_t count = 0;
    for (std::size_t at = text.find(document_cost::REFUSED); at != std::string::npos;
         at = text.find(document_cost::REFUSED, at + 1))
        ++count;
    return count;
}

} // namespace

WeighedLoad expectRefusedOrWithinTheRule(const std::string& work, const boost::filesystem::path& document,
                                         const boost::filesystem::path& log, bool mustAccept,
                                         const std::string& argument)
{
    const std::size_t size = static_cast<std::size_t>(boost::filesystem::file_size(document));
    const double allowance = document_cost::peakAllowanceMiB(size);
    // Counting before the run means a log already holding earlier refusals still attributes only
    // new lines to this read.
    const std::size_t before = refusalLines(log);
    // An empty argument gives the work the document's path; the address-space cap also scales with
    // the document's size.
    const MeasuredChild child =
        runMeasured(work, argument.empty() ? document.string() : argument, log, document_cost::addressSpaceCapMiB(size),
                    READ_TIMEOUT_SECONDS);
    WeighedLoad load;
    load.peakMiB = child.peakMiB;
    load.costMiB = child.peakMiB - child.baselineMiB;
    EXPECT_TRUE(child.returned) << child.failure << " (peak " << child.peakMiB << " MiB)";
    // When the child did not return, refused stays false, built stays 0, and no cost check is
    // made.
    if (!child.returned)
        return load;
    load.built = child.value;
    // A refusal is judged only by new lines in the log, not by the result, so the next check can
    // test the two against each other.
    load.refused = refusalLines(log) > before;
    EXPECT_EQ(load.refused, load.built == 0) << "refusal lines and the read's result disagree";
    if (mustAccept) {
        EXPECT_FALSE(load.refused) << readWholeFile(log).substr(0, 2000);
    }
    // A peak of 0 means nothing was measured, so the cost check is skipped rather than passing
    // trivially.
    if (child.peakMiB > 0.0) {
        // The message gives cost in multiples of the size: 30 MiB spent on a 10 MiB document
        // prints 3.
        EXPECT_LE(load.costMiB, allowance) << (load.refused ? "refused " : "") << "document of " << size << " bytes, "
                                           << load.costMiB * document_cost::MIB / size << " times its size (peak "
                                           << child.peakMiB << " MiB, " << child.baselineMiB << " MiB before)";
    }
    return load;
}

std::size_t mostAccepted(std::size_t most, const std::function<bool(std::size_t count)>& accepts)
{
    // One call settles the common case where the top count is accepted, with no search.
    if (accepts(most))
        return most;
    // Accepted at low, refused at high.
    std::size_t low = 0;
    std::size_t high = most;
    // The search stops once the gap is at most a hundredth of high (at least 1): with most 1000
    // refused, it narrows until high - low <= high/100. Low is then the last accepted count, and 0
    // is never probed.
    while (high - low > std::max<std::size_t>(1, high / 100)) {
        const std::size_t middle = low + (high - low) / 2;
        (accepts(middle) ? low : high) = middle;
    }
    return low;
}
