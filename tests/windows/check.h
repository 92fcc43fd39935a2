// check.h: the tiny check macros of the Windows DLL tests, which run without a test framework.
#pragma once

#include <cstdio>

namespace wintest {

// Failed checks of this run; main turns a non-zero count into a failing exit code.
inline int &failures() {
    static int count = 0;
    return count;
}

// Checks made in this run, failed or not.
inline int &checksMade() {
    static int count = 0;
    return count;
}

inline bool check(bool ok, const char *what, const char *file, int line) {
    ++checksMade();
    if (!ok) {
        std::printf("FAILED %s:%d: %s\n", file, line, what);
        ++failures();
    }
    return ok;
}

inline bool checkEqual(long long actual, long long expected, const char *what, const char *file, int line) {
    if (check(actual == expected, what, file, line)) return true;
    std::printf("       got %lld, expected %lld\n", actual, expected);
    return false;
}

} // namespace wintest

// Both are expressions: true when the check held.
#define CHECK(condition) ::wintest::check(static_cast<bool>(condition), #condition, __FILE__, __LINE__)
#define CHECK_EQ(actual, expected)                                                                                     \
    ::wintest::checkEqual(static_cast<long long>(actual), static_cast<long long>(expected), #actual " == " #expected,  \
                          __FILE__, __LINE__)
