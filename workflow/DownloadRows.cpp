#include "workflow/Download.h"

#include "platform/Errors.h"
#include "render/Transforms.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <set>
#include <tuple>

namespace quenmark {

namespace {

// One "name<TAB>value" line per member a download reads, an empty line after
// each row. Tabs and line breaks inside values become spaces. (The loader
// drops whitespace-only text nodes, hence value-of for the separators.)
constexpr const char* kRowsXsl =
    R"x(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">)x"
    R"x(<xsl:output method="text" encoding="UTF-8"/>)x"
    R"x(<xsl:template match="/">)x"
    R"x(<xsl:for-each select="methodResponse/params/param/value/struct/member[name = 'data']/value/array/data/value/struct">)x"
    R"x(<xsl:for-each select="member[name = 'IDSubtitleFile' or name = 'SubDownloadLink' or name = 'ZipDownloadLink' or name = 'SubEncoding' or name = 'SubFileName' or name = 'SubFormat' or name = 'ISO639' or name = 'SubLanguageID' or name = 'SubHearingImpaired' or name = 'MatchedBy' or name = 'SubDownloadsCnt' or name = 'IDSubtitle' or name = 'SubSumCD' or name = 'SubActualCD']">)x"
    R"x(<xsl:value-of select="name"/><xsl:value-of select="'&#9;'"/>)x"
    R"x(<xsl:value-of select="translate(value, '&#9;&#10;&#13;', '   ')"/><xsl:value-of select="'&#10;'"/>)x"
    R"x(</xsl:for-each><xsl:value-of select="'&#10;'"/>)x"
    R"x(</xsl:for-each></xsl:template></xsl:stylesheet>)x";

std::optional<std::int64_t> Number(const std::string& value) {
    std::int64_t number = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
    if (error == std::errc() && end == value.data() + value.size())
        return number;
    return std::nullopt;
}

// Keeps a member's value where the row holds that member; the row holds no
// other member.
void StoreRowMember(AnswerRow& row, std::string_view name, std::string value) {
    DownloadRequest& r = row.request;
    if (name == "IDSubtitleFile")
        r.IDSubtitleFile = std::move(value);
    else if (name == "SubDownloadLink")
        r.SubDownloadLink = std::move(value);
    else if (name == "ZipDownloadLink")
        r.ZipDownloadLink = std::move(value);
    else if (name == "SubEncoding")
        r.SubEncoding = std::move(value);
    else if (name == "SubFileName")
        r.SubFileName = std::move(value);
    else if (name == "SubFormat")
        r.SubFormat = std::move(value);
    else if (name == "ISO639")
        r.ISO639 = std::move(value);
    else if (name == "SubLanguageID")
        r.SubLanguageID = std::move(value);
    else if (name == "SubHearingImpaired")
        r.SubHearingImpaired = value == "1";
    else if (name == "MatchedBy")
        row.MatchedBy = std::move(value);
    else if (name == "SubDownloadsCnt")
        row.SubDownloadsCnt = Number(value).value_or(row.SubDownloadsCnt);
    else if (name == "IDSubtitle")
        row.IDSubtitle = std::move(value);
    else if (name == "SubSumCD")
        row.SubSumCD = Number(value).value_or(row.SubSumCD);
    else if (name == "SubActualCD")
        row.SubActualCD = Number(value).value_or(row.SubActualCD);
}

} // namespace

std::vector<AnswerRow> ReadAnswerRows(const std::string& response) {
    XmlDocument xml;
    XmlDocument xsl;
    LoadXmlText(xml, response);
    LoadXmlText(xsl, kRowsXsl);
    std::string text;
    try {
        text = TransformToStream(xml, xsl);
    } catch (const QuenmarkError&) {
        return {};
    }
    std::vector<AnswerRow> rows;
    AnswerRow row;
    bool open = false;
    std::size_t at = 0;
    while (at < text.size()) {
        const auto end = std::min(text.find('\n', at), text.size());
        const std::string_view line = std::string_view(text).substr(at, end - at);
        at = end + 1;
        if (line.empty()) {
            if (open)
                rows.push_back(std::move(row));
            row = AnswerRow{};
            open = false;
            continue;
        }
        const auto tab = line.find('\t');
        if (tab == std::string_view::npos)
            continue;
        StoreRowMember(row, line.substr(0, tab), std::string(line.substr(tab + 1)));
        open = true;
    }
    return rows;
}

std::optional<DownloadRequest> RowForLink(const std::vector<AnswerRow>& rows,
                                          std::string_view link) {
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
    for (const AnswerRow& row : rows)
        if (!row.IDSubtitle.empty()) {
            Files& files = sets[row.IDSubtitle];
            if (files.first == nullptr || row.SubActualCD < files.first->SubActualCD)
                files.first = &row;
            files.all.insert(row.request.IDSubtitleFile);
        }
    const auto set = [&](const AnswerRow& row) -> const Files* {
        const auto it = sets.find(row.IDSubtitle);
        return it == sets.end() ? nullptr : &it->second;
    };
    const auto oneFile = [&](const AnswerRow& row) {
        const Files* files = set(row);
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
        return std::make_tuple(named(row), row.MatchedBy == "moviehash", oneFile(row),
                               row.request.SubHearingImpaired == hearingImpaired,
                               row.SubDownloadsCnt);
    };
    std::vector<std::size_t> ranked;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const AnswerRow& row = rows[i];
        if (LanguageCode(row.request) != iso639)
            continue;
        if (byHashOnly && row.MatchedBy != "moviehash")
            continue;
        const Files* files = set(row);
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
