#pragma once

#include "fit/FitTypes.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quenmark::fit {

enum class SubtitleFormat { SubRip, WebVtt, SubStationAlpha, MicroDvd };

// "SubRip", "WebVTT", "SubStation Alpha", "MicroDVD"
std::string_view FormatName(SubtitleFormat format);

enum class TextEncoding { Utf8, Utf8Bom, Utf16Le, Utf16Be, SingleByte };

// A subtitle file as read: its cues in file order, and where each time
// stands in the bytes, so that writing changes the times and nothing else.
struct SubtitleText {
    SubtitleFormat format = SubtitleFormat::SubRip;
    TextEncoding encoding = TextEncoding::Utf8;
    std::vector<Cue> cues;
    // Internal to the reader and writer: each cue's start and end fields,
    // as offsets and lengths in code units of the text after its BOM (bytes,
    // or 16-bit units in UTF-16). An empty field is a time the file leaves
    // out (a MicroDVD "{}").
    struct Field {
        std::size_t at = 0;
        std::size_t length = 0;
    };
    std::vector<Field> startFields;
    std::vector<Field> endFields;
    // Times that are retimed with the cues but are not cues: SubStation
    // Comment events, WebVTT timestamps inside cue text.
    std::vector<Field> otherFields;
    double frameRate = 0; // MicroDVD only: the rate its frame numbers were read at
};

enum class SubtitleProblem {
    Unrecognised,    // none of the formats
    Binary,          // NUL or control bytes where text belongs
    UnknownEncoding, // neither UTF-8, UTF-16 with a BOM, nor a single-byte text
    TooLarge,        // over the size or cue caps
    NeedsFrameRate,  // MicroDVD without the film's frame rate
    NoCues,          // the format, but not one cue in it
};

struct SubtitleError {
    SubtitleProblem problem = SubtitleProblem::Unrecognised;
    std::string message; // a sentence for the user
};

struct SubtitleLimits {
    std::size_t maxBytes = 16 * 1024 * 1024;
    std::size_t maxCues = 100000;
};

// Reads any of the four formats from bytes: UTF-8 with or without a BOM,
// UTF-16 with a BOM, or any ASCII-compatible single-byte text. Times are kept
// as the file has them, negative, unsorted or overlapping. `frameRate` is the
// film's, for MicroDVD (a {1}{1}23.976 first line wins over it).
std::variant<SubtitleText, SubtitleError> ReadSubtitle(std::string_view bytes,
                                                       std::optional<double> frameRate = {},
                                                       const SubtitleLimits& limits = {});

// The original bytes with every cue's times replaced by their image under
// `mapping` (times it moves before 0 become 0), in the same format,
// encoding, BOM, line ends and field widths; a time the mapping leaves where
// it is keeps its bytes, so the identity gives back `original` itself.
// `text` must come from reading `original`.
std::string WriteRetimed(const SubtitleText& text, std::string_view original,
                         const Mapping& mapping);

} // namespace quenmark::fit
