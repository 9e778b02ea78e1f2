/*
 * Holds four XSLT 1.0 stylesheets as compile-time strings: two turn an answer into quoted comma
 * text, two print the search rows as an HTML page and as a plain list. The field sheets put
 * nothing between records, so two token structs come out as "a","b""c","d". NativeRender.cpp
 * writes the same output without libxslt and falls back to these sheets for some answers, so a
 * changed literal, column or sort key must change there too. Its PageStyle also cuts the style
 * text from ResultsPageXsl between the CDATA marks. The page and the list use the same four sort
 * keys, so position n is the same row in both.
 */
#pragma once

#include <string_view>

#ifndef QUENMARK_IMDB_BASE
// A macro and not a constant, because ResultsPageXsl and NativeRender.cpp join it to the
// neighbouring string literals at compile time. A build may define its own value, which must be a
// string literal without a trailing slash: "/title/tt" follows, so id 0133093 ends the link in
// /title/tt0133093/. Inside the stylesheet the value is part of an XML attribute and of an
// attribute value template, where a quote, &, < or a brace would be read as markup, while
// NativeRender.cpp takes it as plain text. Set it for the whole build: the inline constants below
// must be identical in every source that includes them.
#define QUENMARK_IMDB_BASE "https://www.imdb.com"
#endif

// The built-in stylesheets: each one line of plain ASCII, no encoding named.
// They are also the only place that says which answer members are read.
// Never written out to any file.
namespace quenmark {

// LogIn answer -> "token","status"
inline constexpr std::string_view TokenStatusXsl =
    R"x(<?xml version="1.0"?><xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">)x"
    R"x(<xsl:strip-space elements="*"/><xsl:output method="text" omit-xml-declaration="yes" indent="no"/>)x"
    R"x(<xsl:template match="/"><xsl:for-each select="methodResponse/params/param/value/struct">)x"
    R"x("<xsl:value-of select="member[name = 'token']/value"/>",")x"
    R"x(<xsl:value-of select="member[name = 'status']/value"/>")x"
    R"x(</xsl:for-each></xsl:template></xsl:stylesheet>)x";

// NoOperation answer -> "client_ip","limit","count","limit_check_by","user_id"
inline constexpr std::string_view DownloadLimitsXsl =
    R"x(<?xml version="1.0"?><xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">)x"
    R"x(<xsl:strip-space elements="*"/><xsl:output method="text" omit-xml-declaration="yes" indent="no"/>)x"
    R"x(<xsl:template match="/">)x"
    R"x(<xsl:for-each select="methodResponse/params/param/value/struct/member[name = 'download_limits']">)x"
    R"x("<xsl:value-of select="value/struct/member[name = 'client_ip']/value"/>",")x"
    R"x(<xsl:value-of select="value/struct/member[name = 'client_24h_download_limit']/value"/>",")x"
    R"x(<xsl:value-of select="value/struct/member[name = 'client_24h_download_count']/value"/>",")x"
    R"x(<xsl:value-of select="value/struct/member[name = 'limit_check_by']/value"/>",")x"
    R"x(<xsl:value-of select="value/struct/member[name = 'user_id']/value"/>")x"
    R"x(</xsl:for-each></xsl:template></xsl:stylesheet>)x";

// SearchSubtitles answer -> the results page (HTML, UTF-8).
inline constexpr std::string_view ResultsPageXsl =
    R"x(<?xml version="1.0"?><xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">)x"
    R"x(<xsl:strip-space elements="*"/><xsl:output encoding="utf-8" method="html"/>)x"
    R"x(<xsl:template match="/"><html><head><xsl:text disable-output-escaping="yes"><![CDATA[)x"
    "\t<style type=\"text/css\">\t"
    "body {font-family: Arial, Helvetica, sans-serif; color:#000000; background-color:#FFFFFF; "
    "word-wrap: break-word;}"
    "h3 {color:#AA0000;}"
    "#position {color:#000000; font-weight: bold;}"
    "#imdblink {color:#000000;}"
    "#downloads {color:#808080; font-weight: bold;}"
    "#status {font-weight: bold;}"
    R"x(</style> ]]></xsl:text></head><body><h3>Results: )x"
    R"x(<xsl:value-of select="count(methodResponse/params/param/value/struct/member[name = 'data']/value/array/data/value/struct)"/></h3>)x"
    R"x(<xsl:for-each select="methodResponse/params/param/value/struct/member[name = 'data']/value/array/data/value/struct">)x"
    R"x(<xsl:sort select="member[name = 'MovieName']/value"/>)x"
    R"x(<xsl:sort select="member[name = 'MovieYear']/value" data-type="number"/>)x"
    R"x(<xsl:sort select="member[name = 'ISO639']/value"/>)x"
    R"x(<xsl:sort select="member[name = 'SubDownloadsCnt']/value" data-type="number" order="descending"/>)x"
    R"x(<div><span id="position"><xsl:value-of select="(position())"/>. </span>)x"
    R"x(<span id="imdbid" title="IMDB id"><xsl:value-of select="member[name = 'IDMovieImdb']/value"/></span> - )x"
    R"x(<a href=")x" QUENMARK_IMDB_BASE
    R"x(/title/tt{member[name = 'IDMovieImdb']/value}/" id="imdblink" target="_blank" title="IMDB Link">)x"
    R"x(<xsl:value-of select="member[name = 'MovieName']/value"/>(<xsl:value-of select="member[name = 'MovieYear']/value"/>)</a> - )x"
    R"x(<a href="{member[name = 'ZipDownloadLink']/value}" title="Subtitle Download Link">)x"
    R"x(<xsl:value-of select="member[name = 'MovieReleaseName']/value"/> -<xsl:value-of select="member[name = 'ISO639']/value"/></a>)x"
    R"x(<span id="downloads" title="Download Count"> - <xsl:value-of select="member[name = 'SubDownloadsCnt']/value"/></span></div><br/>)x"
    R"x(</xsl:for-each><br/><span id="status">Status:)x"
    "\t"
    R"x(<xsl:value-of select="methodResponse/params/param/value/struct/member[name = 'status']/value"/></span>)x"
    R"x(</body></html></xsl:template></xsl:stylesheet>)x";

// The same rows as the results page, as a plain-text list for the terminal:
// a "Results: n" line, one line per row in the page's order, a status line.
// Line breaks are string literals: as text nodes they would be whitespace
// only, and dropped at load.
inline constexpr std::string_view ResultsTextXsl =
    R"x(<?xml version="1.0"?><xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">)x"
    R"x(<xsl:strip-space elements="*"/><xsl:output method="text" encoding="utf-8"/>)x"
    R"x(<xsl:template match="/">Results: )x"
    R"x(<xsl:value-of select="count(methodResponse/params/param/value/struct/member[name = 'data']/value/array/data/value/struct)"/><xsl:value-of select="'&#10;'"/>)x"
    R"x(<xsl:for-each select="methodResponse/params/param/value/struct/member[name = 'data']/value/array/data/value/struct">)x"
    R"x(<xsl:sort select="member[name = 'MovieName']/value"/>)x"
    R"x(<xsl:sort select="member[name = 'MovieYear']/value" data-type="number"/>)x"
    R"x(<xsl:sort select="member[name = 'ISO639']/value"/>)x"
    R"x(<xsl:sort select="member[name = 'SubDownloadsCnt']/value" data-type="number" order="descending"/>)x"
    R"x(<xsl:value-of select="position()"/>. <xsl:value-of select="member[name = 'IDMovieImdb']/value"/> - )x"
    R"x(<xsl:value-of select="member[name = 'MovieName']/value"/>(<xsl:value-of select="member[name = 'MovieYear']/value"/>) - )x"
    R"x(<xsl:value-of select="member[name = 'MovieReleaseName']/value"/> -<xsl:value-of select="member[name = 'ISO639']/value"/>)x"
    R"x( - <xsl:value-of select="member[name = 'SubDownloadsCnt']/value"/> - <xsl:value-of select="member[name = 'ZipDownloadLink']/value"/><xsl:value-of select="'&#10;'"/>)x"
    R"x(</xsl:for-each>Status: )x"
    R"x(<xsl:value-of select="methodResponse/params/param/value/struct/member[name = 'status']/value"/><xsl:value-of select="'&#10;'"/>)x"
    R"x(</xsl:template></xsl:stylesheet>)x";

} // namespace quenmark
