/*
 * Turns a message's source into the texts its window shows: title, proposed file name, header rows
 * and check badges. Each function works from its arguments alone and keeps no state.
 */
#include "viewrules/reading/SourceWindowRules.h"

#include "base/FileNames.h"

#include <algorithm>

namespace nalvo::reading {

std::string proposedSourceFileName(const std::string& subject) {
    std::string name = subject.empty() ? "Message" : subject;
    // "Re: a/b" becomes "Re- a-b" before the general clean-up, and the extension is added after
    // it.
    std::replace(name.begin(), name.end(), '/', '-');
    std::replace(name.begin(), name.end(), ':', '-');
    return safeFileNameComponent(name, "Message") + ".eml";
}

std::string sourceWindowTitle(const std::string& subject) {
    return subject.empty() ? "Original Message" : "Original: " + subject;
}

std::vector<SourceSummaryRow> sourceSummaryRows(const render::MessageSource& source) {
    std::vector<SourceSummaryRow> rows;
    for (const char* name : {"From", "To", "Date", "Message-ID"})
        if (auto value = source.header(name); value && !value->empty()) rows.push_back({name, *value});
    return rows;
}

// Only an exact "pass" is good. "none" and "neutral" get the neutral tone but still the cross
// symbol, and any other result, such as "softfail", counts as bad.
CheckBadge checkBadge(const render::MessageSource::AuthResult& result) {
    const bool pass = result.result == "pass";
    const CheckTone tone = pass ? CheckTone::good
                           : (result.result == "none" || result.result == "neutral") ? CheckTone::neutral
                                                                                     : CheckTone::bad;
    return {result.method + " " + result.result, pass ? "checkmark.seal.fill" : "xmark.seal.fill", tone};
}

}  // namespace nalvo::reading
