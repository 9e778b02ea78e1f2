/*
 * Keeps the fixed table of languages and finds the row for a code the user typed. LanguageTable
 * hands out the whole table, FindTypedLanguage walks it from the top and returns a pointer into
 * it, and UnknownLanguageMessage words the miss. The table is constant and its fields view string
 * literals, so spans, pointers and views taken from it stay valid for the whole run and nobody
 * frees them. Nothing writes to it, so a lookup needs no lock and no set-up call.
 */
#include "service/Languages.h"

#include "platform/TextRules.h"

namespace quenmark {
namespace {

// XML-RPC SubLanguageID, ISO639 (the file code), LanguageName, another
// three-letter code users may type, the REST code; the languages the REST
// service lists. The REST codes are the two-letter ones except for
// Portuguese, Chinese, Azerbaijani and Tetum, which carry a region. A
// language with no XML-RPC code and no two-letter ISO 639 one has its ISO
// 639-3 code in both places, which players read in file names too.
constexpr Language kLanguages[] = {
    {"abk", "ab", "Abkhazian", "", "ab"},
    {"afr", "af", "Afrikaans", "", "af"},
    {"alb", "sq", "Albanian", "sqi", "sq"},
    {"amh", "am", "Amharic", "", "am"},
    {"ara", "ar", "Arabic", "", "ar"},
    {"arg", "an", "Aragonese", "", "an"},
    {"arm", "hy", "Armenian", "hye", "hy"},
    {"asm", "as", "Assamese", "", "as"},
    {"ast", "at", "Asturian", "", "at"},
    {"aze", "az", "Azerbaijani", "", "az-az"},
    {"azb", "azb", "South Azerbaijani", "", "az-zb"},
    {"baq", "eu", "Basque", "eus", "eu"},
    {"bel", "be", "Belarusian", "", "be"},
    {"ben", "bn", "Bengali", "", "bn"},
    {"bos", "bs", "Bosnian", "", "bs"},
    {"bre", "br", "Breton", "", "br"},
    {"bul", "bg", "Bulgarian", "", "bg"},
    {"bur", "my", "Burmese", "mya", "my"},
    {"cat", "ca", "Catalan", "", "ca"},
    {"yue", "yue", "Chinese (Cantonese)", "", "zh-ca"},
    {"chi", "zh", "Chinese (simplified)", "zho", "zh-cn"},
    {"zht", "zt", "Chinese (traditional)", "", "zh-tw"},
    {"zhe", "ze", "Chinese bilingual", "", "ze"},
    {"hrv", "hr", "Croatian", "", "hr"},
    {"cze", "cs", "Czech", "ces", "cs"},
    {"dan", "da", "Danish", "", "da"},
    {"prs", "pr", "Dari", "", "pr"},
    {"dut", "nl", "Dutch", "nld", "nl"},
    {"eng", "en", "English", "", "en"},
    {"epo", "eo", "Esperanto", "", "eo"},
    {"est", "et", "Estonian", "", "et"},
    {"ext", "ex", "Extremaduran", "", "ex"},
    {"fin", "fi", "Finnish", "", "fi"},
    {"fre", "fr", "French", "fra", "fr"},
    {"gla", "gd", "Gaelic", "", "gd"},
    {"glg", "gl", "Galician", "", "gl"},
    {"geo", "ka", "Georgian", "kat", "ka"},
    {"ger", "de", "German", "deu", "de"},
    {"ell", "el", "Greek", "gre", "el"},
    {"heb", "he", "Hebrew", "", "he"},
    {"hin", "hi", "Hindi", "", "hi"},
    {"hun", "hu", "Hungarian", "", "hu"},
    {"ice", "is", "Icelandic", "isl", "is"},
    {"ibo", "ig", "Igbo", "", "ig"},
    {"ind", "id", "Indonesian", "", "id"},
    {"ina", "ia", "Interlingua", "", "ia"},
    {"gle", "ga", "Irish", "", "ga"},
    {"ita", "it", "Italian", "", "it"},
    {"jpn", "ja", "Japanese", "", "ja"},
    {"kan", "kn", "Kannada", "", "kn"},
    {"kaz", "kk", "Kazakh", "", "kk"},
    {"khm", "km", "Khmer", "", "km"},
    {"kor", "ko", "Korean", "", "ko"},
    {"kur", "ku", "Kurdish", "", "ku"},
    {"lav", "lv", "Latvian", "", "lv"},
    {"lit", "lt", "Lithuanian", "", "lt"},
    {"ltz", "lb", "Luxembourgish", "", "lb"},
    {"mac", "mk", "Macedonian", "mkd", "mk"},
    {"may", "ms", "Malay", "msa", "ms"},
    {"mal", "ml", "Malayalam", "", "ml"},
    {"mni", "ma", "Manipuri", "", "ma"},
    {"mar", "mr", "Marathi", "", "mr"},
    {"mon", "mn", "Mongolian", "", "mn"},
    {"mne", "me", "Montenegrin", "", "me"},
    {"nav", "nv", "Navajo", "", "nv"},
    {"nep", "ne", "Nepali", "", "ne"},
    {"sme", "se", "Northern Sami", "", "se"},
    {"nor", "no", "Norwegian", "nob", "no"},
    {"oci", "oc", "Occitan", "", "oc"},
    {"ori", "or", "Odia", "", "or"},
    {"per", "fa", "Persian", "fas", "fa"},
    {"pol", "pl", "Polish", "", "pl"},
    {"por", "pt", "Portuguese", "", "pt-pt"},
    {"pob", "pb", "Portuguese (BR)", "", "pt-br"},
    {"pom", "pm", "Portuguese (MZ)", "", "pm"},
    {"pus", "ps", "Pushto", "", "ps"},
    {"rum", "ro", "Romanian", "ron", "ro"},
    {"rus", "ru", "Russian", "", "ru"},
    {"sat", "sx", "Santali", "", "sx"},
    {"scc", "sr", "Serbian", "srp", "sr"},
    {"snd", "sd", "Sindhi", "", "sd"},
    {"sin", "si", "Sinhalese", "", "si"},
    {"slo", "sk", "Slovak", "slk", "sk"},
    {"slv", "sl", "Slovenian", "", "sl"},
    {"som", "so", "Somali", "", "so"},
    {"spa", "es", "Spanish", "", "es"},
    {"spn", "sp", "Spanish (EU)", "", "sp"},
    {"spl", "ea", "Spanish (LA)", "", "ea"},
    {"swa", "sw", "Swahili", "", "sw"},
    {"swe", "sv", "Swedish", "", "sv"},
    {"syr", "sy", "Syriac", "", "sy"},
    {"tgl", "tl", "Tagalog", "", "tl"},
    {"tam", "ta", "Tamil", "", "ta"},
    {"tat", "tt", "Tatar", "", "tt"},
    {"tel", "te", "Telugu", "", "te"},
    {"tet", "tet", "Tetum", "", "tm-td"},
    {"tha", "th", "Thai", "", "th"},
    {"tok", "tp", "Toki Pona", "", "tp"},
    {"tur", "tr", "Turkish", "", "tr"},
    {"tuk", "tk", "Turkmen", "", "tk"},
    {"ukr", "uk", "Ukrainian", "", "uk"},
    {"urd", "ur", "Urdu", "", "ur"},
    {"uzb", "uz", "Uzbek", "", "uz"},
    {"vie", "vi", "Vietnamese", "", "vi"},
    {"wel", "cy", "Welsh", "cym", "cy"},
};

} // namespace

// The span takes its length from the array, so a new row reaches callers with no count to update.
// The rows follow the English names only roughly, South Azerbaijani standing next to Azerbaijani,
// so they can't be searched as a sorted list.
std::span<const Language> LanguageTable() {
    return kLanguages;
}

// Tries four columns of each row: "DEU" finds German by alsoTyped, "pt-BR" finds Portuguese (BR)
// by restCode, and "PB" finds that same row by iso639. "pt" finds the Portuguese row, whose REST
// code is "pt-pt". The name column is not compared, so "english" finds nothing.
const Language* FindTypedLanguage(std::string_view code) {
    // Many rows have an empty alsoTyped, the first one included. This return and the emptiness
    // test in the loop each keep an empty code from matching Abkhazian there.
    if (code.empty())
        return nullptr;
    // The first row with a match wins, so a new row must not reuse a code from any of the four
    // columns, or the later row can't be reached by it. The loop variable has to stay a reference:
    // the address of a copy would dangle once the function returns.
    for (const auto& language : kLanguages)
        if (EqualIgnoringAsciiCase(language.subLanguageId, code) ||
            EqualIgnoringAsciiCase(language.restCode, code) ||
            EqualIgnoringAsciiCase(language.iso639, code) ||
            (!language.alsoTyped.empty() && EqualIgnoringAsciiCase(language.alsoTyped, code)))
            return &language;
    // An empty code and an unknown one look the same to the caller, who must test the pointer
    // before using it.
    return nullptr;
}

// Quotes the code as it was typed, without changing its case. The view is copied into a string
// first because a literal and a view can't be joined with +.
std::string UnknownLanguageMessage(std::string_view code) {
    return "\"" + std::string(code) + "\" is not a language code the service knows.";
}

} // namespace quenmark
