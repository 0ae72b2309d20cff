#pragma once

#include <string>
#include <utility>
#include <vector>

#include "verify/arshin_export.h"

namespace tavrel::verify {

// What a verification protocol carries beyond the table of points, every text final; the PDF lays it out.
struct LabProtocol {
    std::string title;                                        // "Протокол поверки № 2026-0007"
    std::vector<std::pair<std::string, std::string>> fields;  // instrument, owner, procedure, standards, conditions
    std::vector<std::pair<std::string, std::string>> stages;  // stage and its result
    std::string conclusion;  // «пригодно к применению» with the validity date, «непригодно…» with the reasons
    std::vector<std::string> signatures;  // the lines to sign
};

// Made from the same record as the export, so the protocol and the export of a session agree.
LabProtocol BuildLabProtocol(const ExportSource& session);

}  // namespace tavrel::verify
