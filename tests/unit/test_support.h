// Small helpers shared by the unit tests.
#pragma once
#include "failure.h"

namespace testsupport {

// The failure number a call raises, or 0 when it returns normally.
template <class F>
int failure_number(F&& call) {
    try {
        call();
    } catch (const forms::Failure& f) {
        return f.number;
    }
    return 0;
}

}  // namespace testsupport
