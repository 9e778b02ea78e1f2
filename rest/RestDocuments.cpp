/*
 * Turns one JSON search page into flat rows of named text values, and writes rows, log-in answers
 * and download limits out as XML. ParseSearchPage walks the data list; for each subtitle
 * AppendRows has SubtitleRow build the shared members once, then copies them around the file
 * members of each row. Missing or mistyped values travel as empty optionals and RowBuilder drops
 * them, so the steps between need few checks of their own. The row cap is applied twice, within a
 * page while parsing and over all pages in SearchDocument.
 */
#include "rest/RestDocuments.h"

#include "platform/TextRules.h"
#include "rest/RestJson.h"
#include "rest/RestLanguages.h"
#include "rest/RestLimits.h"
#include "rest/XmlRpcAnswerWriter.h"

#include <set>

namespace quenmark {

using restjson::Json;
using restjson::Member;

namespace {

// Cut to at most `bytes`, never inside a UTF-8 sequence.
void CutUtf8(std::string& text, std::size_t bytes) {
    // Past this test `bytes` lies inside the text, so text[end] below is a valid index.
    if (text.size() <= bytes)
        return;
    std::size_t end = bytes;
    // text[end] is the first byte to go. If it continues a character, the cut moves back to that
    // character's lead byte, which goes too: for 'a' C3 A9 and a limit of 2, text[2] is A9, end
    // becomes 1 and "a" is left.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    text.resize(end);
}

// Collects members in call order, which becomes their order in the row and in the XML. An absent
// value adds nothing; an empty string still adds a member with empty text.
class RowBuilder {
public:
    void Add(std::string_view name, std::optional<std::string> value) {
        if (!value)
            return;
        // FileLink counts on this limit when it leaves room for its mark.
        CutUtf8(*value, kMaxRestMemberBytes);
        row_.members.emplace_back(name, std::move(*value));
    }
    // A known false is written as "0", which keeps it apart from an unknown value, for which there
    // is no member.
    void AddFlag(std::string_view name, std::optional<bool> value) {
        if (value)
            row_.members.emplace_back(name, *value ? "1" : "0");
    }
    // Empties the builder. AppendRows therefore calls it on copies, so the shared members survive
    // for the next file.
    SearchRow Take() { return std::move(row_); }

private:
    SearchRow row_;
};

std::optional<std::string> IntegerText(const Json* value) {
    if (const auto number = restjson::Integer(value))
        return std::to_string(*number);
    return std::nullopt;
}

// IMDb ids in IMDb's own seven digits, as the XML-RPC service wrote them
// (the page's IMDb links read "tt0113277").
std::optional<std::string> ImdbIdText(const Json* value) {
    auto text = IntegerText(value);
    // The number 113277 has six digits and gets one zero, "0113277"; seven digits or more stay as
    // they are. A negative number is not padded, since the zeros would land before its sign.
    if (text && text->size() < 7 && text->front() != '-')
        text->insert(0, 7 - text->size(), '0');
    return text;
}

// "2021-03-04T10:11:12Z" (fraction and zone optional) as the XML-RPC service
// wrote dates, "2021-03-04 10:11:12"; any other text unchanged.
std::string AddDate(std::string text) {
    static constexpr std::string_view kShape = "dddd-dd-ddTdd:dd:dd";
    if (text.size() < kShape.size())
        return text;
    for (std::size_t i = 0; i < kShape.size(); ++i) {
        const char c = text[i];
        // In kShape a 'd' stands for any digit and every other character must match exactly. Only
        // the shape is checked, so a month of 13 passes.
        const bool ok = kShape[i] == 'd' ? (c >= '0' && c <= '9') : c == kShape[i];
        if (!ok)
            return text;
    }
    // Drops whatever follows the seconds without shifting the time: "2021-03-04T10:11:12+02:00"
    // becomes "2021-03-04 10:11:12".
    text.resize(kShape.size());
    text[10] = ' ';
    return text;
}

// "Show" Episode title, as the XML-RPC service named episodes.
std::optional<std::string> MovieName(const Json& feature, bool episode) {
    auto title = restjson::Text(Member(feature, "title"));
    const auto parent = restjson::Text(Member(feature, "parent_title"));
    // An episode whose parent has no name is treated like a film and keeps its plain title, which
    // may itself be absent.
    if (!episode || !parent || parent->empty())
        return title;
    std::string name = "\"" + *parent + "\"";
    // Without an episode title the name ends at the closing quote, with no trailing space.
    if (title && !title->empty())
        name += " " + *title;
    return name;
}

// The members every row of one subtitle shares, up to the file members.
struct SubtitleMembers {
    RowBuilder head; // before SubFileName
    RowBuilder tail; // after IDSubtitleFile
    std::optional<std::string> page;
};

SubtitleMembers SubtitleRow(const Json& item, std::string_view movieHash) {
    // Stands in for a missing or mistyped object, so the lookups below find nothing in it instead
    // of each needing a null check.
    static const Json kNone = Json::object();
    const Json* attributesPtr = Member(item, "attributes");
    const Json& attributes = attributesPtr && attributesPtr->is_object() ? *attributesPtr : kNone;
    const Json* featurePtr = Member(attributes, "feature_details");
    const Json& feature = featurePtr && featurePtr->is_object() ? *featurePtr : kNone;

    const auto kind = restjson::Text(Member(feature, "feature_type"));
    // The parent title also marks an episode when feature_type is absent or says something else.
    // Here an empty parent title is enough, though MovieName then falls back to the plain title.
    const bool episode = (kind && LowerAscii(*kind) == "episode") ||
                         restjson::Text(Member(feature, "parent_title")).has_value();
    const auto language = restjson::Text(Member(attributes, "language"));
    const Language* known = language ? FindRestLanguage(*language) : nullptr;
    // Comparing the optional with true makes a missing flag count as no match, just like false.
    // When no hash was sent the flag is ignored, as there would be no MovieHash to write.
    const bool hashMatch =
        !movieHash.empty() && restjson::Boolean(Member(attributes, "moviehash_match")) == true;

    SubtitleMembers m;
    if (hashMatch) {
        m.head.Add("MatchedBy", "moviehash");
        m.head.Add("MovieHash", LowerAscii(movieHash));
    }
    auto& head = m.head;
    head.Add("MovieName", MovieName(feature, episode));
    head.Add("MovieYear", IntegerText(Member(feature, "year")));
    head.Add("IDMovieImdb", ImdbIdText(Member(feature, "imdb_id")));
    // A code the language table does not know still gives an ISO639 member; only SubLanguageID and
    // LanguageName depend on the table entry.
    if (language)
        head.Add("ISO639", Iso639ForRest(*language));
    if (known) {
        head.Add("SubLanguageID", std::string(known->subLanguageId));
        head.Add("LanguageName", std::string(known->name));
    }
    head.Add("SubDownloadsCnt", IntegerText(Member(attributes, "download_count")));
    head.Add("MovieReleaseName", restjson::Text(Member(attributes, "release")));

    auto& tail = m.tail;
    auto subtitleId = restjson::Text(Member(attributes, "subtitle_id"));
    // The item's own id steps in only when the attributes hold no readable subtitle_id.
    if (!subtitleId)
        subtitleId = restjson::Text(Member(item, "id"));
    tail.Add("IDSubtitle", std::move(subtitleId));
    // No format: the service converts each file to the one a download asks for.
    tail.Add("SubSumCD", IntegerText(Member(attributes, "nb_cd")));
    tail.Add("SubRating", restjson::Decimal(Member(attributes, "ratings")));
    if (auto date = restjson::Text(Member(attributes, "upload_date")))
        tail.Add("SubAddDate", AddDate(std::move(*date)));
    tail.AddFlag("SubHearingImpaired", restjson::Boolean(Member(attributes, "hearing_impaired")));
    tail.AddFlag("SubFromTrusted", restjson::Boolean(Member(attributes, "from_trusted")));
    const auto machine = restjson::Boolean(Member(attributes, "machine_translated"));
    const auto ai = restjson::Boolean(Member(attributes, "ai_translated"));
    // One known flag is enough: false with the other missing gives "0", true with the other
    // missing gives "1". Only when both are missing is the member left out.
    if (machine || ai)
        tail.AddFlag("SubAutoTranslation", machine.value_or(false) || ai.value_or(false));
    if (const Json* uploader = Member(attributes, "uploader"))
        tail.Add("UserNickName", restjson::Text(Member(*uploader, "name")));
    if (kind)
        tail.Add("MovieKind", LowerAscii(*kind));
    if (episode) {
        tail.Add("SeriesSeason", IntegerText(Member(feature, "season_number")));
        tail.Add("SeriesEpisode", IntegerText(Member(feature, "episode_number")));
        tail.Add("SeriesIMDBParent", ImdbIdText(Member(feature, "parent_imdb_id")));
    }
    m.page = restjson::Text(Member(attributes, "url"));
    // Add receives a copy, so m.page stays uncut for FileLink, which shortens it by its own rule.
    tail.Add("SubtitlesLink", m.page);
    return m;
}

// A file's own download link: the subtitle's page (what a browser shows for
// it) marked with the file, so each file of a subtitle has a link of its own.
std::optional<std::string> FileLink(const std::optional<std::string>& page,
                                    const std::optional<std::string>& fileId) {
    if (!page || page->empty())
        return std::nullopt;
    // A fragment the page already has is removed, since the mark becomes the link's fragment.
    // Without a '#', find gives npos and substr keeps the whole page.
    std::string link = page->substr(0, page->find('#'));
    // "#file_id=" takes 9 bytes and a 64-bit number at most 20, so the 32 bytes kept free hold the
    // longest mark of 29. The later cut in RowBuilder::Add then cannot remove the number that
    // tells the links apart.
    CutUtf8(link, kMaxRestMemberBytes - 32);
    if (fileId)
        link += "#file_id=" + *fileId;
    return link;
}

// Adds the rows of one subtitle, one per file, while `rows` holds fewer than
// kMaxAnswerRows.
void AppendRows(std::vector<SearchRow>& rows, const Json& item, std::string_view movieHash) {
    const SubtitleMembers shared = SubtitleRow(item, movieHash);
    const auto makeRow = [&](const Json* file) {
        // Both shared halves are copied for each file, because Take empties the builder it is
        // called on.
        RowBuilder row = shared.head;
        std::optional<std::string> fileId;
        if (file) {
            fileId = IntegerText(Member(*file, "file_id"));
            row.Add("SubFileName", restjson::Text(Member(*file, "file_name")));
            row.Add("IDSubtitleFile", fileId);
            row.Add("SubActualCD", IntegerText(Member(*file, "cd_number")));
        }
        SearchRow out = row.Take();
        RowBuilder tail = shared.tail;
        // Belongs to the file, not the subtitle, so it is added to this row's copy of the tail.
        // With no file id the link is the page alone.
        tail.Add("ZipDownloadLink", FileLink(shared.page, fileId));
        for (auto& member : tail.Take().members)
            out.members.push_back(std::move(member));
        rows.push_back(std::move(out));
    };
    const Json* attributes = Member(item, "attributes");
    const Json* files = attributes ? Member(*attributes, "files") : nullptr;
    bool any = false;
    if (files && files->is_array())
        for (const Json& file : *files) {
            // Checked before each file, as one subtitle with many files can reach the cap midway.
            if (rows.size() >= kMaxAnswerRows)
                return;
            if (file.is_object()) {
                makeRow(&file);
                any = true;
            }
        }
    // Reached with `any` false when the file list is missing, no array, empty or without a single
    // object; the subtitle then still gets its one row.
    if (!any && rows.size() < kMaxAnswerRows)
        makeRow(nullptr);
}

} // namespace

// Searches in order and returns the first match. The pointer leads into this row, so it holds only
// while `members` is unchanged.
const std::string* SearchRow::Member(std::string_view name) const {
    for (const auto& [n, v] : members)
        if (n == name)
            return &v;
    return nullptr;
}

RestParsed<RestSearchPage> ParseSearchPage(std::string_view body, std::string_view movieHash) {
    const auto parsed = restjson::Parse(body);
    if (!parsed.problem.empty())
        return {std::nullopt, parsed.problem};
    if (!parsed.value.is_object())
        return {std::nullopt, "the search answer is no JSON object"};
    const Json* data = Member(parsed.value, "data");
    if (!data || !data->is_array())
        return {std::nullopt, "the search answer carries no data list"};
    RestSearchPage page;
    page.page = restjson::Integer(Member(parsed.value, "page")).value_or(0);
    page.totalPages = restjson::Integer(Member(parsed.value, "total_pages")).value_or(0);
    page.totalCount = restjson::Integer(Member(parsed.value, "total_count")).value_or(0);
    page.perPage = restjson::Integer(Member(parsed.value, "per_page")).value_or(0);
    // Counts each entry of the list, including those skipped as no object or left unread past the
    // row cap, so it can differ from the number of subtitles in `rows`.
    page.items = data->size();
    for (const Json& item : *data) {
        // Only saves work: AppendRows checks the cap itself before each row.
        if (page.rows.size() >= kMaxAnswerRows)
            break;
        if (item.is_object())
            AppendRows(page.rows, item, movieHash);
    }
    return {std::move(page), {}};
}

std::string SearchDocument(const std::vector<RestSearchPage>& pages, std::string_view status) {
    XmlRpcAnswerWriter writer;
    writer.StringMember("status", status);
    writer.BeginRowsMember("data");
    std::set<std::pair<std::string, std::string>> seen;
    std::size_t written = 0;
    for (const RestSearchPage& page : pages) {
        for (const SearchRow& row : page.rows) {
            // Leaves only the current page; a later page stops here at its first row. Since
            // `written` counts rows actually output, dropped repeats use up none of the cap.
            if (written == kMaxAnswerRows)
                break;
            const std::string* subtitle = row.Member("IDSubtitle");
            const std::string* file = row.Member("IDSubtitleFile");
            // The insert doubles as the test: it fails when the pair is already there. A row
            // lacking either id cannot be compared and is written each time.
            if (subtitle != nullptr && file != nullptr && !seen.emplace(*subtitle, *file).second)
                continue;
            writer.BeginRow();
            for (const auto& [name, value] : row.members)
                writer.RowMember(name, value);
            writer.EndRow();
            ++written;
        }
    }
    writer.EndRows();
    return std::move(writer).Finish();
}

std::string LogInDocument(std::string_view token, std::string_view status) {
    XmlRpcAnswerWriter writer;
    if (!token.empty())
        writer.StringMember("token", token);
    writer.StringMember("status", status);
    return std::move(writer).Finish();
}

std::string DownloadLimitsDocument(const DownloadLimitsValues& values, std::string_view status) {
    XmlRpcAnswerWriter writer;
    writer.StringMember("status", status);
    writer.BeginStructMember("download_limits");
    // The tests ask whether a value is known, not whether it is zero, so a count of 0 is written.
    // With nothing known, the struct is still written, empty.
    if (values.limit)
        writer.IntegerMember("client_24h_download_limit", *values.limit);
    if (values.count)
        writer.IntegerMember("client_24h_download_count", *values.count);
    if (values.userId) {
        writer.StringMember("limit_check_by", "user_id");
        writer.IntegerMember("user_id", *values.userId);
    }
    writer.EndStruct();
    return std::move(writer).Finish();
}

std::string StatusDocument(std::string_view status) {
    XmlRpcAnswerWriter writer;
    writer.StringMember("status", status);
    return std::move(writer).Finish();
}

} // namespace quenmark
