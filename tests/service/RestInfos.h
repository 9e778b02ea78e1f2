#pragma once

// What the REST face's /infos routes answer, and the conversions POST
// /download offers: the stored SubRip file in another format or timing.
// Pure functions; no sockets here.

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace quenmark::test {

// `{"data":{"output_formats":[...]}}`
nlohmann::ordered_json OutputFormats();
// `{"data":[{"language_code":..,"language_name":..},...]}`: the service's
// live list (regional codes in lower case, "pt-br", "zh-cn").
nlohmann::ordered_json LanguageList();

struct DownloadOptions {
    std::string format = "srt";
    std::optional<double> inFps; // with outFps: scale every time by in/out
    std::optional<double> outFps;
    double timeshift = 0.0; // seconds, added to every time
};

// Reads sub_format, in_fps, out_fps and timeshift of a POST /download body;
// the reason as text when one of them is refused.
std::variant<DownloadOptions, std::string> ReadDownloadOptions(const nlohmann::ordered_json& body);

// The stored SubRip text in the options' format and timing; `fps`: the
// movie's, for MicroDVD frame numbers.
std::string ConvertSubRip(std::string_view srt, const DownloadOptions& options, double fps);

} // namespace quenmark::test
