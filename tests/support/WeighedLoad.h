#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <boost/filesystem/path.hpp>

// One document read as the launcher reads it, judged by the memory rule of DocumentCost.h.
struct WeighedLoad
{
    bool refused = false;
    std::size_t built = 0; // what the read built (actions, components, mirrors); 0 when refused
    double peakMiB = 0.0;  // the whole process's peak; 0 under a sanitizer (not measured)
    double costMiB = 0.0;  // that peak less what the process held before reading the document
};

// Runs the registered work (MeasuredChild.h) on the document's file in a process of its own and
// checks, with the test's assertions, that it returned (no exception such as std::bad_alloc, no
// crash), and either refused the document with the loader's line in the log file, building
// nothing, or, when it accepted it, built something; either way it cost (its peak beyond what it
// held before reading) within the allowance for the document's size, what it read before a
// refusal counted. mustAccept: a refusal fails. argument:
// what the work is given, when not the document's path (the address it fetches the document at).
WeighedLoad expectRefusedOrWithinTheRule(const std::string& work, const boost::filesystem::path& document,
                                         const boost::filesystem::path& log, bool mustAccept,
                                         const std::string& argument = std::string());

// The most entries a reader accepts in documents of one shape, found through the reader itself:
// the largest count up to `most` for which accepts(count) holds (it is taken to hold for every
// smaller count), to within a hundredth of it. 0 when it holds for none.
std::size_t mostAccepted(std::size_t most, const std::function<bool(std::size_t count)>& accepts);
