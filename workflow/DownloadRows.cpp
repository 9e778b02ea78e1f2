/*
 * Reads a search answer into typed rows and picks among them, by clicked link or by rank.
 * ReadAnswerRows keeps the order of the rows it reads, and the ranking returns indexes into that
 * vector, so a caller must not reorder it before using them. RankedRows makes two passes: the
 * first groups rows by subtitle to find each one's first file, the second filters the rows, and a
 * sort follows. BestRow takes the head of that list, so the two cannot disagree.
 */
#include "workflow/Download.h"

#include "render/ResultRows.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <set>
#include <tuple>

namespace quenmark {

namespace {

// Tabs and line breaks become spaces: no file name, link or code a
// download uses holds one.
std::string OneLine(std::string_view text) {
    std::string value(text);
    std::replace_if(
        value.begin(), value.end(), [](char c) { return c == '\t' || c == '\n' || c == '\r'; },
        ' ');
    return value;
}

// The whole text must be a number: "", "12a", " 12" and a value too large for 64 bits all give
// nullopt.
std::optional<std::int64_t> Number(std::string_view value) {
    std::int64_t number = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
    if (error == std::errc() && end == value.data() + value.size())
        return number;
    return std::nullopt;
}

} // namespace

AnswerRow::AnswerRow(ResultRow row) : members(std::move(row)) {
    using M = RowMember;
    // Read from `members`, since `row` has been moved from. `members` itself keeps the text as
    // read, tabs and line breaks included.
    request.IDSubtitleFile = OneLine(members[M::IDSubtitleFile]);
    request.SubDownloadLink = OneLine(members[M::SubDownloadLink]);
    request.ZipDownloadLink = OneLine(members[M::ZipDownloadLink]);
    request.SubEncoding = OneLine(members[M::SubEncoding]);
    request.SubFileName = OneLine(members[M::SubFileName]);
    request.SubFormat = OneLine(members[M::SubFormat]);
    request.ISO639 = OneLine(members[M::ISO639]);
    request.SubLanguageID = OneLine(members[M::SubLanguageID]);
    request.SubHearingImpaired = members[M::SubHearingImpaired] == "1";
    MatchedBy = OneLine(members[M::MatchedBy]);
    // An unreadable number leaves the member's initial value: 0 downloads here, and file 1 of 1
    // for the two counts below.
    SubDownloadsCnt = Number(members[M::SubDownloadsCnt]).value_or(SubDownloadsCnt);
    IDSubtitle = OneLine(members[M::IDSubtitle]);
    SubSumCD = Number(members[M::SubSumCD]).value_or(SubSumCD);
    SubActualCD = Number(members[M::SubActualCD]).value_or(SubActualCD);
}

std::vector<AnswerRow> ReadAnswerRows(const std::string& response) {
    // Every member: the choice of a subtitle may weigh any of them.
    ResultRows read = ReadResultRows(response, kEveryRowMember);
    std::vector<AnswerRow> rows;
    rows.reserve(read.rows.size());
    for (ResultRow& row : read.rows)
        rows.emplace_back(std::move(row));
    return rows;
}

std::optional<DownloadRequest> RowForLink(const std::vector<AnswerRow>& rows,
                                          std::string_view link) {
    // A row lacking one of its links holds "" there, which an empty link would match.
    if (link.empty())
        return std::nullopt;
    for (const auto& row : rows)
        if (!row.request.IDSubtitleFile.empty() &&
            (row.request.ZipDownloadLink == link || row.request.SubDownloadLink == link))
            return row.request;
    return std::nullopt;
}

std::vector<std::size_t> RankedRows(const std::vector<AnswerRow>& rows, std::string_view iso639,
                                    bool hearingImpaired, bool byHashOnly) {
    // Per subtitle: its first file (the lowest SubActualCD, then the first
    // listed), and how many files the answer lists.
    struct Files {
        const AnswerRow* first = nullptr;
        std::set<std::string> all;
    };
    std::map<std::string, Files> sets;
    // Rows with no IDSubtitle stay out of the map; grouped under "", unrelated subtitles would
    // look like the files of one.
    for (const AnswerRow& row : rows)
        if (!row.IDSubtitle.empty()) {
            Files& files = sets[row.IDSubtitle];
            // The strict comparison keeps the first listed row when two have the same SubActualCD.
            if (files.first == nullptr || row.SubActualCD < files.first->SubActualCD)
                files.first = &row;
            // A set of ids, so the same file listed twice still counts as one.
            files.all.insert(row.request.IDSubtitleFile);
        }
    const auto set = [&](const AnswerRow& row) -> const Files* {
        const auto it = sets.find(row.IDSubtitle);
        return it == sets.end() ? nullptr : &it->second;
    };
    const auto oneFile = [&](const AnswerRow& row) {
        const Files* files = set(row);
        // Both signs must agree, because a row may claim a single file while the answer lists two
        // for its subtitle.
        return row.SubSumCD <= 1 && (files == nullptr || files->all.size() == 1);
    };
    // A row whose file id is no number (a damaged answer) cannot be asked
    // for: any row that can comes first.
    const auto named = [](const AnswerRow& row) {
        const std::string& id = row.request.IDSubtitleFile;
        return !id.empty() &&
               std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    const auto rank = [&](const AnswerRow& row) {
        // Tuples compare from left to right with true above false, so a later member decides only
        // between equals: with file ids that are numbers, a hash match with 10 downloads beats a
        // row without one that has 9000.
        return std::make_tuple(named(row), row.MatchedBy == "moviehash", oneFile(row),
                               row.request.SubHearingImpaired == hearingImpaired,
                               row.SubDownloadsCnt);
    };
    std::vector<std::size_t> ranked;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const AnswerRow& row = rows[i];
        // Compared exactly against a lower-case code, so `iso639` must be lower case too; ""
        // selects the rows with no known language.
        if (LanguageCode(row.request) != iso639)
            continue;
        if (byHashOnly && row.MatchedBy != "moviehash")
            continue;
        const Files* files = set(row);
        // If files 71 and 72 of one subtitle both say SubActualCD 1, the first listed, 71, stays
        // and 72 is dropped. A row with no IDSubtitle is judged by its SubActualCD alone.
        if (row.SubActualCD > 1 || (files != nullptr && files->first->request.IDSubtitleFile !=
                                                            row.request.IDSubtitleFile))
            continue;
        ranked.push_back(i);
    }
    // The first of equals stays first.
    std::stable_sort(ranked.begin(), ranked.end(),
                     [&](std::size_t a, std::size_t b) { return rank(rows[a]) > rank(rows[b]); });
    return ranked;
}

std::optional<std::size_t> BestRow(const std::vector<AnswerRow>& rows, std::string_view iso639,
                                   bool hearingImpaired, bool byHashOnly) {
    const auto ranked = RankedRows(rows, iso639, hearingImpaired, byHashOnly);
    return ranked.empty() ? std::nullopt : std::optional<std::size_t>(ranked.front());
}

} // namespace quenmark
