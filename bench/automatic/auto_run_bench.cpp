// The built-in template run automatically against the simulated calibrator (settling in a realistic time) and an
// instrument read once a second, as the tool polls it: wall time against the floor that the physics and the
// polling set, points × (settling + readings × 1 s), where a point's readings are the stability run and the
// average. That floor counts a second for the first reading too; the strict one, by which the target is judged,
// does not: n readings a second apart span n − 1 s. The engineer's rewiring pauses are answered at once.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "auto_rig.h"
#include "verify/measurement.h"
#include "verify/plan.h"

namespace {

using tavrel::automatic::TPhase;

struct TArgs {
    std::size_t Points = 60;
    int SettleMs = 2000;
};

bool ReadArgs(int argc, char** argv, TArgs& args) {
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--points") == 0) {
            args.Points = std::strtoul(argv[i + 1], nullptr, 10);
        } else if (std::strcmp(argv[i], "--settle-ms") == 0) {
            args.SettleMs = std::atoi(argv[i + 1]);
        } else {
            return false;
        }
    }
    return argc % 2 == 1 && args.Points > 0 && args.SettleMs >= 0;
}

}  // namespace

int main(int argc, char** argv) {
    TArgs args;
    if (!ReadArgs(argc, argv, args)) {
        std::fprintf(stderr, "usage: %s [--points N (1..60, 60)] [--settle-ms MS (2000)]\n", argv[0]);
        return 2;
    }
    tavrel::sim::TCalibratorSimOptions simOptions;
    simOptions.SettleMs = args.SettleMs;
    tavrel::automatic::testing::TAutoRig rig(simOptions, tavrel::calibrator::TSafetyOptions{});
    rig.ReadingPeriod = std::chrono::seconds(1);
    rig.Plan = tavrel::verify::BuiltInTemplate();
    if (args.Points < rig.Plan.points.size()) {
        rig.Plan.points.resize(args.Points);
    }
    double floor = 0;
    for (const tavrel::verify::TestPoint& point : rig.Plan.points) {
        floor += args.SettleMs / 1000.0 + tavrel::verify::kStabilityReadings + point.readings;
    }
    const double strict = floor - static_cast<double>(rig.Plan.points.size());

    const auto start = std::chrono::steady_clock::now();
    if (!rig.Run->Start(rig.Plan)) {
        std::fprintf(stderr, "not started: %s\n", rig.Run->Message().c_str());
        return 1;
    }
    int rewirings = 0;
    const auto limit = std::chrono::milliseconds(static_cast<long long>(floor * 3000) + 60000);
    while (rig.Run->Phase() != TPhase::phFinished) {
        const bool stopped = rig.Pump(
            [&] { return rig.Run->Phase() == TPhase::phPaused || rig.Run->Phase() == TPhase::phFinished; }, limit);
        if (!stopped || (rig.Run->Phase() == TPhase::phPaused && rig.Run->Message().rfind("Переключите", 0) != 0)) {
            std::fprintf(stderr, "the run stopped: %s\n", rig.Run->Message().c_str());
            return 1;
        }
        if (rig.Run->Phase() == TPhase::phPaused) {
            ++rewirings;
            rig.Run->Continue();
        }
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double ratio = wall / strict;
    std::printf("points %zu, settling %d ms, rewirings answered at once %d\n", rig.Plan.points.size(), args.SettleMs,
                rewirings);
    std::printf("wall %.1f s; floor %.1f s, ratio %.3f; strict floor %.1f s, ratio %.3f (target at most 1.15)\n", wall,
                floor, wall / floor, strict, ratio);
    return ratio <= 1.15 ? 0 : 1;
}
