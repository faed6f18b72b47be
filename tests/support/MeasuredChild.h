#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <boost/filesystem/path.hpp>

// Work a test program runs in a fresh process of its own, to measure what that whole process
// holds at its peak: the program itself started again, which runs the work before any test.

// What a work gives: what it built from its argument (a file), 0 when it built nothing.
typedef std::function<std::size_t(const std::string& argument)> MeasuredWorkFunction;

// Registers a work under its name: declare one at namespace scope in the test file. setUp, when
// given, runs first, before what the process holds is read: what the launcher has done before
// the work (its libraries set up), which is no part of the work's share.
class MeasuredWork
{
public:
    MeasuredWork(const std::string& name, const MeasuredWorkFunction& work,
                 const std::function<void()>& setUp = std::function<void()>());
};

struct MeasuredChild
{
    bool returned = false; // the work returned its value: no exception, crash or time-out
    std::size_t value = 0;
    std::string failure; // else what happened instead
    double peakMiB = 0.0; // the process's peak resident memory (wait4); 0 when not measured
    double baselineMiB = 0.0; // what it held resident just before the work; 0 when not measured
};

// Runs the named work on the argument in this program started again (in the current folder,
// logging to `log`), its address space capped at addressSpaceMiB so that a runaway allocation
// fails as std::bad_alloc instead of exhausting a shared machine; waits for it at most
// timeoutSeconds (then kills it) and reads its peak, and what it held when the work began. The peak also counts what this process holds
// when it starts the child (its free heap given back): free large buffers first. Under a sanitizer
// the cap is one on resident memory, past which the sanitizer ends the child, and no peak is
// measured: the sanitizer's shadow and kept memory are not the program's.
MeasuredChild runMeasured(const std::string& work, const std::string& argument, const boost::filesystem::path& log,
                          double addressSpaceMiB, int timeoutSeconds);
