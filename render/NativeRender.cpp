#include "render/NativeRender.h"

#include "platform/TextRules.h"
#include "render/AnswerReader.h"
#include "render/Stylesheets.h"
#include "render/Transforms.h"
#include "render/XmlDocument.h"

#include <libxml/xpath.h>

#include <algorithm>
#include <cmath>
#include <numeric>

// What libxslt and libxml2 do with the built-in stylesheets, followed here
// because the output must match byte for byte:
// - the HTML method puts <meta http-equiv="Content-Type" ...charset=utf-8>
//   first in <head>, writes no DOCTYPE, writes <br> without end tag, and
//   breaks lines only around block elements whose first/last child is no
//   text: the page's line breaks are fixed, whatever the values;
// - text escapes only & < >; quotes, CR and UTF-8 bytes go out raw;
// - hrefs are escaped as attribute text first ("<!--...-->" and "&{...}"
//   pass as they are), cut of leading blanks, then %-escaped as a URI;
// - text keys sort by bytes (no lang); number keys use libxml2's own
//   string-to-number (" 12 " and "1e3" are numbers, "+3" and "0x10" NaN),
//   NaN first (so last when descending); equal keys keep document order;
// - an empty value-of adds no text node: "<span ...></span>".
// The answer side (which whitespace is dropped, what a failed load is) is
// in AnswerReader.cpp.
namespace quenmark {

namespace {

using detail::AnswerData;
using detail::AnswerShape;

std::string ViaEngine(std::string_view response, std::string_view stylesheet) {
    XmlDocument xml;
    XmlDocument xsl;
    LoadXmlText(xml, response);
    LoadXmlText(xsl, stylesheet);
    return TransformToStream(xml, xsl);
}

FieldList FieldsViaEngine(std::string_view response, std::string_view stylesheet) {
    XmlDocument xml;
    XmlDocument xsl;
    LoadXmlText(xml, response);
    LoadXmlText(xsl, stylesheet);
    FieldList fields;
    TransformToFields(xml, xsl, fields);
    return fields;
}

FieldList FieldsOf(std::string_view text) {
    FieldList fields;
    fields.Assign(SplitCommaText(Trimmed(text)));
    return fields;
}

// Text in the HTML output method: only & < > are escaped; quotes, carriage
// returns and non-ASCII bytes go out as they are (the page is UTF-8).
void AppendHtmlText(std::string& out, std::string_view text) {
    std::size_t from = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char* entity = nullptr;
        switch (text[i]) {
        case '&':
            entity = "&amp;";
            break;
        case '<':
            entity = "&lt;";
            break;
        case '>':
            entity = "&gt;";
            break;
        default:
            continue;
        }
        out.append(text, from, i - from);
        out += entity;
        from = i + 1;
    }
    out.append(text, from, text.size() - from);
}

bool IsUriKept(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return c != 0 && std::string_view("-_.!~*'()@/:=?;#%&,+<>").find(static_cast<char>(c)) !=
                         std::string_view::npos;
}

// An href in the HTML output method, as libxml2 writes it: the value is
// first escaped as attribute text, where "<!--...-->" and "&{...}" pass
// unescaped (server-side includes and HTML 4 script macros), then leading
// blanks are cut and everything outside the URI characters (and
// "@/:=?;#%&,+<>") is %-escaped, quotes included, so double quotes always
// delimit it.
void AppendHref(std::string& out, std::string_view value) {
    std::string encoded;
    encoded.reserve(value.size() + 16);
    for (std::size_t i = 0; i < value.size();) {
        const char c = value[i];
        if (c == '<') {
            if (value.substr(i, 4) == "<!--") {
                const auto end = value.find("-->", i);
                if (end != std::string_view::npos) {
                    encoded.append(value, i, end + 3 - i);
                    i = end + 3;
                    continue;
                }
            }
            encoded += "&lt;";
        } else if (c == '>') {
            encoded += "&gt;";
        } else if (c == '&') {
            if (i + 1 < value.size() && value[i + 1] == '{') {
                const auto close = value.find('}', i);
                if (close != std::string_view::npos) {
                    encoded.append(value, i, close + 1 - i);
                    i = close + 1;
                    continue;
                }
            }
            encoded += "&amp;";
        } else {
            encoded += c;
        }
        ++i;
    }
    std::size_t start = 0;
    while (start < encoded.size() && (encoded[start] == ' ' || encoded[start] == '\t' ||
                                      encoded[start] == '\n' || encoded[start] == '\r'))
        ++start;
    static constexpr char kHex[] = "0123456789ABCDEF";
    out += '"';
    for (std::size_t i = start; i < encoded.size(); ++i) {
        const auto c = static_cast<unsigned char>(encoded[i]);
        if (IsUriKept(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    out += '"';
}

double NumberOf(const std::string& text) {
    return xmlXPathCastStringToNumber(reinterpret_cast<const xmlChar*>(text.c_str()));
}

// xsl:sort with data-type="number": NaN sorts before every number.
int CompareNumbers(double a, double b) {
    const bool nanA = std::isnan(a);
    const bool nanB = std::isnan(b);
    if (nanA || nanB)
        return nanA == nanB ? 0 : (nanA ? -1 : 1);
    return a == b ? 0 : (a > b ? 1 : -1);
}

// The rows in the order of the stylesheets' four xsl:sort keys: name (text,
// byte order: no lang is given), year (number), language (text), downloads
// (number, descending: NaN last); equal keys keep document order.
std::vector<std::size_t> SortedRows(const std::vector<ResultRow>& rows) {
    const std::size_t n = rows.size();
    std::vector<double> years(n);
    std::vector<double> counts(n);
    for (std::size_t i = 0; i < n; ++i) {
        years[i] = NumberOf(std::string(rows[i][RowMember::MovieYear]));
        counts[i] = NumberOf(std::string(rows[i][RowMember::SubDownloadsCnt]));
    }
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const ResultRow& ra = rows[a];
        const ResultRow& rb = rows[b];
        if (const int c = ra[RowMember::MovieName].compare(rb[RowMember::MovieName]); c != 0)
            return c < 0;
        if (const int c = CompareNumbers(years[a], years[b]); c != 0)
            return c < 0;
        if (const int c = ra[RowMember::ISO639].compare(rb[RowMember::ISO639]); c != 0)
            return c < 0;
        return CompareNumbers(counts[a], counts[b]) > 0;
    });
    return order;
}

// The style sheet text the page's head carries, as the stylesheet holds it.
std::string_view PageStyle() {
    static const std::string_view style = [] {
        const std::string_view xsl = ResultsPageXsl;
        const auto from = xsl.find("<![CDATA[") + 9;
        return xsl.substr(from, xsl.find("]]>", from) - from);
    }();
    return style;
}

// The page members' text, for the page's reservation.
std::size_t PageTextSize(const ResultRow& row) {
    return row[RowMember::MovieName].size() + row[RowMember::MovieYear].size() +
           row[RowMember::ISO639].size() + row[RowMember::SubDownloadsCnt].size() +
           row[RowMember::IDMovieImdb].size() + row[RowMember::ZipDownloadLink].size() +
           row[RowMember::MovieReleaseName].size();
}

std::string NativePage(const ResultRows& data) {
    std::string out;
    std::size_t estimate = 1024 + data.status.size();
    for (const auto& row : data.rows)
        estimate += PageTextSize(row) + 7 * 40;
    out.reserve(estimate + data.rows.size() * 400);
    out += "<html>\n<head>\n<meta http-equiv=\"Content-Type\" content=\"text/html; "
           "charset=utf-8\">";
    out += PageStyle();
    out += "</head>\n<body>\n<h3>Results: ";
    out += std::to_string(data.rows.size());
    out += "</h3>\n";
    std::size_t position = 0;
    for (const std::size_t i : SortedRows(data.rows)) {
        const ResultRow& row = data.rows[i];
        out += "<div>\n<span id=\"position\">";
        out += std::to_string(++position);
        out += R"(. </span><span id="imdbid" title="IMDB id">)";
        AppendHtmlText(out, row[RowMember::IDMovieImdb]);
        out += "</span> - <a href=";
        AppendHref(out, std::string(QUENMARK_IMDB_BASE "/title/tt")
                            .append(row[RowMember::IDMovieImdb])
                            .append("/"));
        out += R"( id="imdblink" target="_blank" title="IMDB Link">)";
        AppendHtmlText(out, row[RowMember::MovieName]);
        out += '(';
        AppendHtmlText(out, row[RowMember::MovieYear]);
        out += ")</a> - <a href=";
        AppendHref(out, row[RowMember::ZipDownloadLink]);
        out += " title=\"Subtitle Download Link\">";
        AppendHtmlText(out, row[RowMember::MovieReleaseName]);
        out += " -";
        AppendHtmlText(out, row[RowMember::ISO639]);
        out += R"(</a><span id="downloads" title="Download Count"> - )";
        AppendHtmlText(out, row[RowMember::SubDownloadsCnt]);
        out += "</span>\n</div>\n<br>";
    }
    out += "<br><span id=\"status\">Status:\t";
    AppendHtmlText(out, data.status);
    out += "</span>\n</body>\n</html>\n";
    return out;
}

std::string NativeText(const ResultRows& data) {
    std::string out = "Results: " + std::to_string(data.rows.size()) + "\n";
    std::size_t position = 0;
    for (const std::size_t i : SortedRows(data.rows)) {
        const ResultRow& row = data.rows[i];
        out += std::to_string(++position);
        out += ". ";
        out += row[RowMember::IDMovieImdb];
        out += " - ";
        out += row[RowMember::MovieName];
        out += '(';
        out += row[RowMember::MovieYear];
        out += ") - ";
        out += row[RowMember::MovieReleaseName];
        out += " -";
        out += row[RowMember::ISO639];
        out += " - ";
        out += row[RowMember::SubDownloadsCnt];
        out += " - ";
        out += row[RowMember::ZipDownloadLink];
        out += '\n';
    }
    out += "Status: " + data.status + "\n";
    return out;
}

template <std::size_t N>
std::string QuotedFields(const std::vector<std::array<std::string, N>>& records) {
    std::string out;
    for (const auto& record : records) {
        for (std::size_t i = 0; i < N; ++i) {
            out += i == 0 ? "\"" : "\",\"";
            out += record[i];
        }
        out += '"';
    }
    return out;
}

} // namespace

std::string RenderBuiltInResultsPage(std::string_view response, ResultsRenderer renderer) {
    if (renderer == ResultsRenderer::Native) {
        const AnswerData data = detail::ReadAnswer(response, AnswerShape::Results, kPageRowMembers);
        if (!data.needsEngine)
            return NativePage(data.results);
    }
    return ViaEngine(response, ResultsPageXsl);
}

std::string RenderBuiltInResultsText(std::string_view response, ResultsRenderer renderer) {
    if (renderer == ResultsRenderer::Native) {
        const AnswerData data = detail::ReadAnswer(response, AnswerShape::Results, kPageRowMembers);
        if (!data.needsEngine)
            return NativeText(data.results);
    }
    return ViaEngine(response, ResultsTextXsl);
}

FieldList ReadTokenStatusFields(std::string_view response, ResultsRenderer renderer) {
    if (renderer == ResultsRenderer::Native) {
        const AnswerData data = detail::ReadAnswer(response, AnswerShape::TokenStatus);
        if (!data.needsEngine)
            return FieldsOf(QuotedFields(data.tokenStatus));
    }
    return FieldsViaEngine(response, TokenStatusXsl);
}

FieldList ReadDownloadLimitsFields(std::string_view response, ResultsRenderer renderer) {
    if (renderer == ResultsRenderer::Native) {
        const AnswerData data = detail::ReadAnswer(response, AnswerShape::DownloadLimits);
        if (!data.needsEngine)
            return FieldsOf(QuotedFields(data.limits));
    }
    return FieldsViaEngine(response, DownloadLimitsXsl);
}

} // namespace quenmark
