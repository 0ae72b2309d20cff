#pragma once

#include <cstdio>
#include <string>
#include <utility>

// xmllint against the project's schema of the export (TAVREL_ARSHIN_XSD), for every test that makes one.
namespace tavrel::verify::testing_xml {

// Runs a shell command: its exit status and what it wrote to stdout and stderr.
inline std::pair<int, std::string> Shell(const std::string& command) {
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    std::string out;
    char buf[4096];
    for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) {
        out.append(buf, n);
    }
    return {pclose(p), out};
}

// Empty when the file validates; else xmllint's complaint.
inline std::string SchemaErrors(const std::string& file) {
    const auto [status, out] = Shell("xmllint --noout --schema '" TAVREL_ARSHIN_XSD "' '" + file + "'");
    return status == 0 ? std::string() : out.empty() ? "xmllint failed" : out;
}

// The string value of an XPath in the file (xmllint ends it with a line break, taken off here).
inline std::string XPathText(const std::string& file, const std::string& path) {
    std::string text = Shell("xmllint --xpath \"string(" + path + ")\" '" + file + "'").second;
    if (text.ends_with('\n')) {
        text.pop_back();
    }
    return text;
}

}  // namespace tavrel::verify::testing_xml
