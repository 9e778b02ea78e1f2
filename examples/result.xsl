<?xml version="1.0" encoding="UTF-8"?>
<!--
  An example results page for Quenmark: one table per language.

  Copy this file beside the quenmark executable, named result.xsl; the next
  search uses it. Remove or rename it to get the built-in page back.

  It shows the same data as the built-in page (position, IMDb id, movie and
  year with a link to IMDb, release name and language with the download link,
  download count, the number of results and the service's status), grouped by
  language and sorted within each language by movie name, year and download
  count, most downloaded first.

  Notes for your own stylesheets:
  - XSLT 1.0. The stylesheet cannot read other files: no xsl:import or
    xsl:include of files, no document().
  - Text made of blanks only is dropped when the stylesheet is read; write a
    lone space as <xsl:text xml:space="preserve"> </xsl:text> or &#160;.
-->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:strip-space elements="*"/>
  <xsl:output method="html" encoding="utf-8"/>

  <!-- One struct per subtitle found. -->
  <xsl:variable name="results"
      select="/methodResponse/params/param/value/struct/member[name = 'data']/value/array/data/value/struct"/>

  <!-- The subtitles of one language, for grouping (the Muenchian method). -->
  <xsl:key name="by-language"
      match="/methodResponse/params/param/value/struct/member[name = 'data']/value/array/data/value/struct"
      use="member[name = 'ISO639']/value"/>

  <xsl:template match="/">
    <html>
      <head>
        <title>Quenmark results</title>
        <style type="text/css">
          body { font-family: Arial, Helvetica, sans-serif; color: #000; background: #fff; margin: 12px; }
          h3 { color: #a00; margin: 0 0 8px 0; }
          h4 { margin: 18px 0 4px 0; padding: 3px 6px; background: #e8e8e8; border-left: 4px solid #a00; }
          h4 .count { color: #808080; font-weight: normal; }
          table { border-collapse: collapse; width: 100%; font-size: 13px; table-layout: fixed; }
          th.position { width: 2.5em; }
          th.movie { width: 28%; }
          th.downloads { width: 6.5em; }
          th { text-align: left; color: #555; border-bottom: 1px solid #ccc; padding: 3px 6px; }
          td { padding: 3px 6px; border-bottom: 1px solid #eee; vertical-align: top; }
          tr:hover td { background: #f6f6f6; }
          td.number, th.number { text-align: right; white-space: nowrap; }
          td.release { overflow-wrap: anywhere; }
          .imdbid { color: #808080; font-size: 11px; }
          a { color: #000; }
          a.download { color: #0645ad; }
          .none { color: #808080; }
          #status { display: block; margin-top: 14px; font-weight: bold; }
        </style>
      </head>
      <body>
        <h3>Results: <xsl:value-of select="count($results)"/></h3>
        <xsl:if test="not($results)">
          <p class="none">No subtitles found.</p>
        </xsl:if>

        <!-- The first subtitle of each language stands for its group. -->
        <xsl:for-each select="$results[generate-id() = generate-id(key('by-language', member[name = 'ISO639']/value)[1])]">
          <xsl:sort select="member[name = 'ISO639']/value"/>
          <xsl:variable name="group" select="key('by-language', member[name = 'ISO639']/value)"/>
          <h4>
            <xsl:choose>
              <xsl:when test="string(member[name = 'LanguageName']/value)">
                <xsl:value-of select="member[name = 'LanguageName']/value"/>
                <xsl:text> (</xsl:text>
                <xsl:value-of select="member[name = 'ISO639']/value"/>
                <xsl:text>)</xsl:text>
              </xsl:when>
              <xsl:otherwise>
                <xsl:value-of select="member[name = 'ISO639']/value"/>
              </xsl:otherwise>
            </xsl:choose>
            <span class="count"> - <xsl:value-of select="count($group)"/></span>
          </h4>
          <table>
            <tr>
              <th class="number position">#</th>
              <th class="movie">Movie</th>
              <th>Subtitle</th>
              <th class="number downloads">Downloads</th>
            </tr>
            <xsl:for-each select="$group">
              <xsl:sort select="member[name = 'MovieName']/value"/>
              <xsl:sort select="member[name = 'MovieYear']/value" data-type="number"/>
              <xsl:sort select="member[name = 'SubDownloadsCnt']/value" data-type="number" order="descending"/>
              <xsl:call-template name="row"/>
            </xsl:for-each>
          </table>
        </xsl:for-each>

        <span id="status">Status: <xsl:value-of select="/methodResponse/params/param/value/struct/member[name = 'status']/value"/></span>
      </body>
    </html>
  </xsl:template>

  <!-- One subtitle as a table row. -->
  <xsl:template name="row">
    <xsl:variable name="imdb" select="string(member[name = 'IDMovieImdb']/value)"/>
    <xsl:variable name="zip" select="string(member[name = 'ZipDownloadLink']/value)"/>
    <tr>
      <td class="number"><xsl:value-of select="position()"/>.</td>
      <td>
        <a href="https://www.imdb.com/title/tt{$imdb}/" target="_blank" title="IMDB Link">
          <xsl:value-of select="member[name = 'MovieName']/value"/>
          <xsl:text> (</xsl:text>
          <xsl:value-of select="member[name = 'MovieYear']/value"/>
          <xsl:text>)</xsl:text>
        </a>
        <br/>
        <span class="imdbid" title="IMDB id">IMDb id <xsl:value-of select="$imdb"/></span>
      </td>
      <td class="release">
        <xsl:variable name="label">
          <xsl:value-of select="member[name = 'MovieReleaseName']/value"/>
          <xsl:text> -</xsl:text>
          <xsl:value-of select="member[name = 'ISO639']/value"/>
        </xsl:variable>
        <xsl:choose>
          <!-- Only web addresses become links: this page may run scripts,
               and a link address comes from the service. -->
          <xsl:when test="starts-with(translate($zip, 'HTPS', 'htps'), 'http://') or starts-with(translate($zip, 'HTPS', 'htps'), 'https://')">
            <a class="download" href="{$zip}" title="Subtitle Download Link">
              <xsl:value-of select="$label"/>
            </a>
          </xsl:when>
          <xsl:otherwise>
            <xsl:value-of select="$label"/>
          </xsl:otherwise>
        </xsl:choose>
      </td>
      <td class="number" title="Download Count"><xsl:value-of select="member[name = 'SubDownloadsCnt']/value"/></td>
    </tr>
  </xsl:template>
</xsl:stylesheet>
