// The REST service's JSON answers through every reader and document writer:
// whatever arrives, nothing crashes, every document is well-formed XML and
// the caps hold (tools/fuzz.sh runs it with a low memory limit).
// Input: the search's movie hash, a zero byte, then the body (no zero byte:
// the whole input is the body).
#include "FuzzInput.h"

#include "platform/XmlText.h"
#include "render/XmlDocument.h"
#include "rest/RestDocuments.h"
#include "rest/RestLimits.h"

#include <string>

namespace {

void CheckWellFormed(const std::string& xml, const char* what) {
    quenmark::XmlDocument document;
    quenmark::LoadXmlText(document, xml);
    quenmark::fuzz::Check(!document.IsEmpty(), what);
}

std::size_t Count(const std::string& text, std::string_view part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quenmark;
    std::string_view rest = fuzz::AsText(data, size);
    std::string_view hash;
    std::string_view body = rest;
    if (rest.find('\0') != std::string_view::npos) {
        hash = fuzz::NextField(rest);
        body = rest;
    }

    // Raw bytes, broken UTF-8 and controls included, escape into valid text.
    CheckWellFormed("<a>" + XmlEscapeText(body) + "</a>", "escaped text is not well-formed");

    const auto page = ParseSearchPage(body, hash);
    fuzz::Check(page.value.has_value() == page.problem.empty(), "search: value and problem");
    if (page) {
        fuzz::Check(page.value->rows.size() <= kMaxAnswerRows, "page over the row cap");
        for (const SearchRow& row : page.value->rows)
            for (const auto& member : row.members)
                fuzz::Check(member.second.size() <= kMaxRestMemberBytes, "member over its cap");
        // Twice, so repeats are dropped and the cap can bite.
        const std::string document = SearchDocument({*page.value, *page.value});
        CheckWellFormed(document, "search document is not well-formed");
        fuzz::Check(Count(document, "<struct>") <= kMaxAnswerRows + 1, "over the row cap");
    }

    const auto logIn = ParseLogInAnswer(body);
    fuzz::Check(!logIn || !logIn.value->token.empty(), "log-in without a token");
    CheckWellFormed(LogInDocument(logIn ? logIn.value->token : std::string(), logIn.problem),
                    "log-in document is not well-formed");

    const auto user = ParseUserInfoAnswer(body);
    if (user)
        CheckWellFormed(DownloadLimitsDocument({user.value->allowedDownloads,
                                                user.value->downloadsCount, user.value->userId}),
                        "limits document is not well-formed");

    const auto download = ParseDownloadAnswer(body);
    fuzz::Check(download.value.has_value() == download.problem.empty(),
                "download: value and problem");
    if (const auto error = ParseErrorBody(body))
        CheckWellFormed(StatusDocument(error->Text()), "status document is not well-formed");
    return 0;
}
