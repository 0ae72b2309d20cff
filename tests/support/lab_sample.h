#pragma once

#include <string>

#include "verify/lab_record.h"
#include "verify/reference_standard.h"

// A lab's record of a session and its standards as the tests file them; the type number, cipher, registration
// numbers and procedure are made up.
namespace tavrel::test {

// Periodic, every stage the engineer marks passed, the firmware the plan names "01.05"; a sticker, the mark in
// the passport. Fit when the points are; an unfit test sets `reasons`.
inline verify::SessionRecord SampleLabRecord(const std::string& date = "2026-12-10") {
    verify::SessionRecord r;
    r.lab = {"АБВ", "ООО «Ордалит»", "12345-21", "Таврель-3", "МП 123-2021. Таврели. Методика поверки", 12};
    r.kind = verify::VerificationKind::Periodic;
    r.owner = "АО «Газ»";
    r.date = date;
    r.conditions = {21.5, 100.2, 45};
    r.inspection = verify::StageResult::Passed;
    r.testing = verify::StageResult::Passed;
    r.firmwareExpected = "01.05";
    r.stickerNumber = "12345678901";
    r.signPass = true;
    return r;
}

// A standard registered in the fund.
inline verify::ReferenceStandard SampleCalibrator() {
    return {verify::ReferenceStandard::Kind::Standard,
            "Калибратор Fluke 5522A",
            "1234567",
            "3.1.ZZZ.0001.2020",
            "",
            "С-ВЯ/01-02-2026/123",
            "2099-02-01"};
}

// A measuring instrument used in verification.
inline verify::ReferenceStandard SampleMultimeter() {
    return {verify::ReferenceStandard::Kind::Instrument,
            "Мультиметр 34465A",
            "MY123",
            "",
            "61000-15",
            "С-1/2026",
            "2099-03-01"};
}

}  // namespace tavrel::test
