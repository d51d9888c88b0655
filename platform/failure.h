// Failures of the platform layer and of the program: one exception type, as a
// runtime error with a number and a description.
#pragma once
#include <stdexcept>
#include <string>
#include <utility>

namespace forms {

struct Failure : std::runtime_error {
    int number;
    Failure(int num, const std::string& what) : std::runtime_error(what), number(num) {}
};

// The runtime's error numbers that the layer raises.
enum FailureNumber : int {
    kOverflow = 6,
    kOutOfMemory = 7,
    kSubscriptOutOfRange = 9,
    kDivisionByZero = 11,
    kInvalidCall = 5,
    kInvalidPropertyValue = 380,
    kFileNotFound = 53,
    kBadFileNumber = 52,
    kFileAlreadyOpen = 55,
    kTooManyFiles = 67,
    kPathNotFound = 76,
    kPathFileAccess = 75,
    kDllNotFound = 48,
    kEntryPointNotFound = 453,
    kInvalidPicture = 481,
};

[[noreturn]] inline void fail(int number, const std::string& what) { throw Failure(number, what); }

// Runs one step and swallows its failure, so the caller goes on with the next
// step. Returns false when the step failed.
template <class F>
bool skip_on_failure(F&& step) noexcept {
    try {
        std::forward<F>(step)();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace forms
