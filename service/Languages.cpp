#include "rest/RestLanguages.h"

#include <algorithm>

namespace quenmark {
namespace {

// REST code, XML-RPC SubLanguageID and ISO639, LanguageName, another
// three-letter code users may type; the languages the service lists. The REST
// codes are the XML-RPC two-letter ones except for Portuguese, Chinese,
// Azerbaijani and Tetum, which carry a region. A language with no XML-RPC
// code and no two-letter ISO 639 one has its ISO 639-3 code in both places,
// which players read in file names too.
constexpr RestLanguage kLanguages[] = {
    {"ab", "abk", "ab", "Abkhazian", ""},
    {"af", "afr", "af", "Afrikaans", ""},
    {"sq", "alb", "sq", "Albanian", "sqi"},
    {"am", "amh", "am", "Amharic", ""},
    {"ar", "ara", "ar", "Arabic", ""},
    {"an", "arg", "an", "Aragonese", ""},
    {"hy", "arm", "hy", "Armenian", "hye"},
    {"as", "asm", "as", "Assamese", ""},
    {"at", "ast", "at", "Asturian", ""},
    {"az-az", "aze", "az", "Azerbaijani", ""},
    {"az-zb", "azb", "azb", "South Azerbaijani", ""},
    {"eu", "baq", "eu", "Basque", "eus"},
    {"be", "bel", "be", "Belarusian", ""},
    {"bn", "ben", "bn", "Bengali", ""},
    {"bs", "bos", "bs", "Bosnian", ""},
    {"br", "bre", "br", "Breton", ""},
    {"bg", "bul", "bg", "Bulgarian", ""},
    {"my", "bur", "my", "Burmese", "mya"},
    {"ca", "cat", "ca", "Catalan", ""},
    {"zh-ca", "yue", "yue", "Chinese (Cantonese)", ""},
    {"zh-cn", "chi", "zh", "Chinese (simplified)", "zho"},
    {"zh-tw", "zht", "zt", "Chinese (traditional)", ""},
    {"ze", "zhe", "ze", "Chinese bilingual", ""},
    {"hr", "hrv", "hr", "Croatian", ""},
    {"cs", "cze", "cs", "Czech", "ces"},
    {"da", "dan", "da", "Danish", ""},
    {"pr", "prs", "pr", "Dari", ""},
    {"nl", "dut", "nl", "Dutch", "nld"},
    {"en", "eng", "en", "English", ""},
    {"eo", "epo", "eo", "Esperanto", ""},
    {"et", "est", "et", "Estonian", ""},
    {"ex", "ext", "ex", "Extremaduran", ""},
    {"fi", "fin", "fi", "Finnish", ""},
    {"fr", "fre", "fr", "French", "fra"},
    {"gd", "gla", "gd", "Gaelic", ""},
    {"gl", "glg", "gl", "Galician", ""},
    {"ka", "geo", "ka", "Georgian", "kat"},
    {"de", "ger", "de", "German", "deu"},
    {"el", "ell", "el", "Greek", "gre"},
    {"he", "heb", "he", "Hebrew", ""},
    {"hi", "hin", "hi", "Hindi", ""},
    {"hu", "hun", "hu", "Hungarian", ""},
    {"is", "ice", "is", "Icelandic", "isl"},
    {"ig", "ibo", "ig", "Igbo", ""},
    {"id", "ind", "id", "Indonesian", ""},
    {"ia", "ina", "ia", "Interlingua", ""},
    {"ga", "gle", "ga", "Irish", ""},
    {"it", "ita", "it", "Italian", ""},
    {"ja", "jpn", "ja", "Japanese", ""},
    {"kn", "kan", "kn", "Kannada", ""},
    {"kk", "kaz", "kk", "Kazakh", ""},
    {"km", "khm", "km", "Khmer", ""},
    {"ko", "kor", "ko", "Korean", ""},
    {"ku", "kur", "ku", "Kurdish", ""},
    {"lv", "lav", "lv", "Latvian", ""},
    {"lt", "lit", "lt", "Lithuanian", ""},
    {"lb", "ltz", "lb", "Luxembourgish", ""},
    {"mk", "mac", "mk", "Macedonian", "mkd"},
    {"ms", "may", "ms", "Malay", "msa"},
    {"ml", "mal", "ml", "Malayalam", ""},
    {"ma", "mni", "ma", "Manipuri", ""},
    {"mr", "mar", "mr", "Marathi", ""},
    {"mn", "mon", "mn", "Mongolian", ""},
    {"me", "mne", "me", "Montenegrin", ""},
    {"nv", "nav", "nv", "Navajo", ""},
    {"ne", "nep", "ne", "Nepali", ""},
    {"se", "sme", "se", "Northern Sami", ""},
    {"no", "nor", "no", "Norwegian", "nob"},
    {"oc", "oci", "oc", "Occitan", ""},
    {"or", "ori", "or", "Odia", ""},
    {"fa", "per", "fa", "Persian", "fas"},
    {"pl", "pol", "pl", "Polish", ""},
    {"pt-pt", "por", "pt", "Portuguese", ""},
    {"pt-br", "pob", "pb", "Portuguese (BR)", ""},
    {"pm", "pom", "pm", "Portuguese (MZ)", ""},
    {"ps", "pus", "ps", "Pushto", ""},
    {"ro", "rum", "ro", "Romanian", "ron"},
    {"ru", "rus", "ru", "Russian", ""},
    {"sx", "sat", "sx", "Santali", ""},
    {"sr", "scc", "sr", "Serbian", "srp"},
    {"sd", "snd", "sd", "Sindhi", ""},
    {"si", "sin", "si", "Sinhalese", ""},
    {"sk", "slo", "sk", "Slovak", "slk"},
    {"sl", "slv", "sl", "Slovenian", ""},
    {"so", "som", "so", "Somali", ""},
    {"es", "spa", "es", "Spanish", ""},
    {"sp", "spn", "sp", "Spanish (EU)", ""},
    {"ea", "spl", "ea", "Spanish (LA)", ""},
    {"sw", "swa", "sw", "Swahili", ""},
    {"sv", "swe", "sv", "Swedish", ""},
    {"sy", "syr", "sy", "Syriac", ""},
    {"tl", "tgl", "tl", "Tagalog", ""},
    {"ta", "tam", "ta", "Tamil", ""},
    {"tt", "tat", "tt", "Tatar", ""},
    {"te", "tel", "te", "Telugu", ""},
    {"tm-td", "tet", "tet", "Tetum", ""},
    {"th", "tha", "th", "Thai", ""},
    {"tp", "tok", "tp", "Toki Pona", ""},
    {"tr", "tur", "tr", "Turkish", ""},
    {"tk", "tuk", "tk", "Turkmen", ""},
    {"uk", "ukr", "uk", "Ukrainian", ""},
    {"ur", "urd", "ur", "Urdu", ""},
    {"uz", "uzb", "uz", "Uzbek", ""},
    {"vi", "vie", "vi", "Vietnamese", ""},
    {"cy", "wel", "cy", "Welsh", "cym"},
};

char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 0x20) : c;
}

bool SameCode(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return LowerAscii(x) == LowerAscii(y);
           });
}

std::string_view Trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

} // namespace

std::span<const RestLanguage> RestLanguageTable() {
    return kLanguages;
}

const RestLanguage* FindRestLanguage(std::string_view restCode) {
    for (const auto& language : kLanguages)
        if (SameCode(language.rest, restCode))
            return &language;
    return nullptr;
}

const RestLanguage* FindTypedLanguage(std::string_view code) {
    if (code.empty())
        return nullptr;
    for (const auto& language : kLanguages)
        if (SameCode(language.subLanguageId, code) || SameCode(language.rest, code) ||
            SameCode(language.iso639, code) ||
            (!language.alsoTyped.empty() && SameCode(language.alsoTyped, code)))
            return &language;
    return nullptr;
}

std::string Iso639ForRest(std::string_view restCode) {
    if (const RestLanguage* language = FindRestLanguage(restCode))
        return std::string(language->iso639);
    std::string lower(restCode);
    std::transform(lower.begin(), lower.end(), lower.begin(), LowerAscii);
    return lower;
}

RestLanguageFilter ParseLanguageBox(std::string_view text) {
    RestLanguageFilter filter;
    bool all = false;
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto comma = std::min(text.find(',', start), text.size());
        const std::string_view item = Trim(text.substr(start, comma - start));
        start = comma + 1;
        if (item.empty())
            continue;
        if (SameCode(item, "all")) {
            all = true;
            continue;
        }
        const RestLanguage* language = FindTypedLanguage(item);
        if (!language) {
            filter.codes.clear();
            filter.unknown = std::string(item);
            return filter;
        }
        filter.codes.emplace_back(language->rest);
    }
    if (all)
        filter.codes.clear();
    std::sort(filter.codes.begin(), filter.codes.end());
    filter.codes.erase(std::unique(filter.codes.begin(), filter.codes.end()), filter.codes.end());
    return filter;
}

std::string UnknownLanguageMessage(std::string_view code) {
    return "\"" + std::string(code) + "\" is not a language code the service knows.";
}

} // namespace quenmark
