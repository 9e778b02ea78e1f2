#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace quenmark {

// The members of a search answer's row (a struct of methodResponse/params/
// param/value/struct/member[name = 'data']/value/array/data/value) that the
// program reads, named as the answers name them. Both services' answers
// carry these names; a member only the XML-RPC service sends is empty in the
// REST service's rows.
enum class RowMember : std::uint8_t {
    // The title.
    MovieName,
    MovieNameEng,
    MovieYear,
    IDMovieImdb,
    MovieImdbRating,
    MovieKind, // "movie", "episode"
    SeriesSeason,
    SeriesEpisode,
    SeriesIMDBParent,
    // The release and the file it fits.
    MovieReleaseName,
    MovieHash,
    MovieFPS,
    MatchedBy, // "moviehash", "imdbid", "tag", "fulltext"
    InfoReleaseGroup,
    InfoFormat,
    // The subtitle.
    IDSubtitle,
    IDSubtitleFile,
    SubFileName,
    SubFormat,
    SubEncoding,
    SubSize,
    SubSumCD,    // files the subtitle has
    SubActualCD, // which of them this row is
    ISO639,
    SubLanguageID,
    LanguageName,
    SubHearingImpaired, // "1" or "0"
    SubForeignPartsOnly,
    SubAutoTranslation, // machine or AI translated
    SubHD,
    SubAddDate,
    SubDownloadsCnt,
    SubRating,
    SubSumVotes,
    SubBad,
    SubFeatured,
    SubTranslator,
    // Who uploaded it.
    UserNickName,
    UserRank,
    SubFromTrusted,
    // Where to get it.
    SubDownloadLink,
    ZipDownloadLink,
    SubtitlesLink,
};

inline constexpr std::array<std::string_view, 43> kRowMemberNames = {
    "MovieName",
    "MovieNameEng",
    "MovieYear",
    "IDMovieImdb",
    "MovieImdbRating",
    "MovieKind",
    "SeriesSeason",
    "SeriesEpisode",
    "SeriesIMDBParent",
    "MovieReleaseName",
    "MovieHash",
    "MovieFPS",
    "MatchedBy",
    "InfoReleaseGroup",
    "InfoFormat",
    "IDSubtitle",
    "IDSubtitleFile",
    "SubFileName",
    "SubFormat",
    "SubEncoding",
    "SubSize",
    "SubSumCD",
    "SubActualCD",
    "ISO639",
    "SubLanguageID",
    "LanguageName",
    "SubHearingImpaired",
    "SubForeignPartsOnly",
    "SubAutoTranslation",
    "SubHD",
    "SubAddDate",
    "SubDownloadsCnt",
    "SubRating",
    "SubSumVotes",
    "SubBad",
    "SubFeatured",
    "SubTranslator",
    "UserNickName",
    "UserRank",
    "SubFromTrusted",
    "SubDownloadLink",
    "ZipDownloadLink",
    "SubtitlesLink",
};
inline constexpr std::size_t kRowMemberCount = kRowMemberNames.size();
static_assert(static_cast<std::size_t>(RowMember::SubtitlesLink) + 1 == kRowMemberCount,
              "one name per member");

// One row: each member's string value as the built-in stylesheets' value-of
// reads it (the first member of that name, the text of its first value), ""
// when the row has none. The values share one text, so a row costs little
// more than the seven the page shows, whatever else it carries.
class ResultRow {
public:
    std::string_view operator[](RowMember member) const noexcept {
        const auto i = static_cast<std::size_t>(member);
        const std::uint32_t begin = i == 0 ? 0 : ends_[i - 1];
        return std::string_view(text_).substr(begin, ends_[i] - begin);
    }

    // Replaces the member's value.
    void Set(RowMember member, std::string_view value);
    // Gives back the text's spare room.
    void Trim() { text_.shrink_to_fit(); }

private:
    std::string text_;                                  // the values in member order
    std::array<std::uint32_t, kRowMemberCount> ends_{}; // where each value ends in text_
};

// Which members a reading fills (bit i: RowMember i); the others stay "".
// Reading fewer is cheaper: the page reads seven of a row's sixty.
using RowMembers = std::uint64_t;
static_assert(kRowMemberCount <= 64, "one bit per member");

constexpr RowMembers MembersOf(std::initializer_list<RowMember> members) {
    RowMembers bits = 0;
    for (const RowMember member : members)
        bits |= RowMembers{1} << static_cast<std::size_t>(member);
    return bits;
}

inline constexpr RowMembers kEveryRowMember =
    kRowMemberCount == 64 ? ~RowMembers{0} : (RowMembers{1} << kRowMemberCount) - 1;

// What the results page and the terminal's list show.
inline constexpr RowMembers kPageRowMembers = MembersOf(
    {RowMember::MovieName, RowMember::MovieYear, RowMember::ISO639, RowMember::SubDownloadsCnt,
     RowMember::IDMovieImdb, RowMember::ZipDownloadLink, RowMember::MovieReleaseName});

// A search answer's rows in document order, at most kMaxAnswerRows (the
// rest is never read), and its status.
struct ResultRows {
    std::vector<ResultRow> rows;
    std::string status;
};

// Reads a SearchSubtitles answer in one streaming pass, as LoadXmlText
// loads it (same parser, limits and refusal of document types). A text that
// does not load gives no rows and no status.
ResultRows ReadResultRows(std::string_view answer, RowMembers members = kEveryRowMember);

} // namespace quenmark
