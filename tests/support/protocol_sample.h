#pragma once

#include <string>

#include "verify/arithmetic.h"
#include "verify/plan.h"
#include "verify/report.h"
#include "verify/sequence.h"

namespace tavrel::test {

// A protocol of the built-in template's first `points` points (at most its length): accepted with a limit,
// every seventh failing, the eighth skipped with a reason that holds the CSV separator.
inline verify::ProtocolData SampleProtocol(int points, const std::string& operatorName = "Иванов И. И.") {
    verify::Plan plan = verify::BuiltInTemplate();
    plan.points.resize(static_cast<std::size_t>(points));
    verify::Sequence sequence(plan);
    const verify::Limit limit{verify::Limit::Form::Relative, 0.1, 0.05, 0};
    for (int i = 0; i < points; ++i) {
        const verify::TestPoint& point = sequence.currentPoint();
        if (i == 7) {
            sequence.Skip("нет; калибратора", "2026-12-10 12:00:00");
            continue;
        }
        const double offset = (i % 7 == 0 ? 40 : 2) * verify::Resolution(point);
        const double values[] = {point.nominal + offset, point.nominal + offset * 1.1, point.nominal + offset * 0.9};
        sequence.Accept(verify::Evaluate(point, values, limit), "2026-12-10 12:00:00");
    }
    verify::SessionInfo info;
    info.serial = "1234";
    info.production = "07.2021";
    info.firmware = "01.05";
    info.operatorName = operatorName;
    info.calibratorType = "Fluke 5522A";
    info.calibratorSerial = "4711";
    info.temperature = 21.5;
    info.humidity = 45;
    info.dateTime = "10.12.2026 12:00";
    return verify::BuildProtocol(info, sequence);
}

}  // namespace tavrel::test
