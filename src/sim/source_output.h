#pragma once

namespace tavrel::sim {

// What a source wired to the instrument's inputs puts out: volts, or amperes when Current.
struct TSourceOutput {
    double Value = 0;
    bool Current = false;
};

}  // namespace tavrel::sim
