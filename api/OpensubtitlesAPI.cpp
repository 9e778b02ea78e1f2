/*
 * Builds the XML-RPC request documents, posts them and returns the unpacked answers. Each Api
 * function hands its matching Request builder to Call, which goes on to PostXmlRpcRequest and from
 * there to PostXmlRpc at the address from ServiceEndpoint. PostXmlRpc does the exchange,
 * decompresses the body, trims its rows and names a reason when a step fails. The layers above it
 * reduce that reason to an empty string, so code that needs the cause must call PostXmlRpc itself.
 * No state is kept between calls; the session token is passed in each time.
 */
#include "api/OpensubtitlesAPI.h"

#include "api/AnswerRows.h"
#include "api/Connection.h"
#include "api/Endpoint.h"
#include "api/Gunzip.h"
#include "api/HttpExchange.h"
#include "service/AntiFreeze.h"

#include <cstdlib>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace quenmark {

namespace {

// A document line: the spaces before it, then its text.
struct Line {
    int spaces;
    std::string_view text;
};

// No line break is written between the lines: {2, "<params>"} adds two spaces and the tag,
// directly after the previous text. A document is therefore one long line.
void Put(std::string& out, std::initializer_list<Line> lines) {
    for (const Line& l : lines) {
        out.append(static_cast<std::size_t>(l.spaces), ' ');
        out += l.text;
    }
}

// Writes the value as it stands, so text from outside must go through XmlEscape first.
void PutValue(std::string& out, int spaces, std::string_view before, std::string_view value,
              std::string_view after) {
    out.append(static_cast<std::size_t>(spaces), ' ');
    out += before;
    out += value;
    out += after;
}

// LogIn, LogOut and NoOperation: one string param per value.
std::string SimpleCall(std::string_view method, std::initializer_list<std::string_view> values) {
    std::string out;
    out.reserve(128 + 64 * values.size());
    Put(out, {{0, "<?xml version=\"1.0\"?>"}, {0, "<methodCall>"}});
    PutValue(out, 2, "<methodName>", method, "</methodName>");
    Put(out, {{2, "<params>"}});
    for (std::string_view v : values) {
        Put(out, {{4, "<param>"}});
        // Values are escaped here, so callers pass them raw; escaping them earlier would turn "&"
        // into "&amp;amp;".
        PutValue(out, 6, "<value><string>", XmlEscape(std::string(v)), "</string></value>");
        Put(out, {{4, "</param>"}});
    }
    Put(out, {{2, "</params>"}, {0, "</methodCall>"}});
    return out;
}

// Only value owns its text. The other members are views, so they must point at something that
// outlives the struct, such as the string literals used here.
struct SearchMember {
    std::string_view name;
    std::string_view open; // "<value><string>" or "<value><double>"
    std::string value;     // already escaped or written as digits
    std::string_view close;
};

// Sends two params: the token, then an array with a single struct. The languages always come first
// in that struct, followed by the members in the order given.
std::string SearchCall(const std::string& token, const std::string& languages,
                       const std::vector<SearchMember>& members) {
    std::string out;
    out.reserve(1024);
    Put(out, {{0, "<?xml version=\"1.0\"?>"},
              {0, "<methodCall>"},
              {2, "<methodName>SearchSubtitles</methodName>"},
              {2, "<params>"},
              {4, "<param>"}});
    PutValue(out, 6, "<value><string>", XmlEscape(token), "</string></value>");
    Put(out, {{4, "</param>"},
              {2, "<param>"},
              {3, "<value>"},
              {4, "<array>"},
              {5, "<data>"},
              {6, "<value>"},
              {7, "<struct>"},
              {8, "<member>"},
              {9, "<name>sublanguageid</name>"}});
    // The value is left open here because its closing tag goes out as a separate indented piece,
    // unlike in the members below.
    PutValue(out, 9, "<value><string>", XmlEscape(languages), "</string>");
    Put(out, {{9, "</value>"}, {8, "</member>"}});
    for (const SearchMember& m : members) {
        Put(out, {{8, "<member>"}});
        PutValue(out, 9, "<name>", m.name, "</name>");
        PutValue(out, 9, m.open, m.value, m.close);
        Put(out, {{8, "</member>"}});
    }
    Put(out, {{7, "</struct>"},
              {6, "</value>"},
              {5, "</data>"},
              {4, "</array>"},
              {3, "</value>"},
              {2, "</param>"},
              {1, "</params>"},
              {0, "</methodCall>"}});
    return out;
}

SearchMember Text(std::string_view name, const std::string& value) {
    return {name, "<value><string>", XmlEscape(value), "</string></value>"};
}

// Every call's answer, or the empty string; nothing escapes a call.
template <class Build> void Call(Build build, std::string& response) {
    std::string request;
    try {
        request = build();
    } catch (...) {
        response.clear();
        return;
    }
    PostXmlRpcRequest(request, response);
}

} // namespace

// Makes a single pass over the input, so the "&" of an inserted entity is not escaped again:
// "a<b&c" becomes "a&lt;b&amp;c".
std::string XmlEscape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else
            out += c;
    }
    return out;
}

std::string LogInRequest(const std::string& username, const std::string& password,
                         const std::string& language, const std::string& clientId) {
    // The params carry no names, so their order alone tells the service which value is which.
    return SimpleCall("LogIn", {username, password, language, clientId});
}

std::string LogOutRequest(const std::string& token) {
    return SimpleCall("LogOut", {token});
}

std::string NoOperationRequest(const std::string& token) {
    return SimpleCall("NoOperation", {token});
}

std::string SearchByHashRequest(const std::string& token, const std::string& languages,
                                const std::string& movieHash, std::int64_t movieByteSize) {
    // The size goes out as a double because an XML-RPC int has only 32 bits, too few for files of
    // 2 GiB and more. It is still written as plain digits, such as 734003200.
    return SearchCall(
        token, languages,
        {Text("moviehash", movieHash),
         {"moviebytesize", "<value><double>", std::to_string(movieByteSize), "</double></value>"}});
}

std::string SearchByImdbIdRequest(const std::string& token, const std::string& languages,
                                  std::int32_t imdbId) {
    // The number is sent as a string without leading zeros: 123 goes out as "123".
    return SearchCall(token, languages,
                      {{"imdbid", "<value><string>", std::to_string(imdbId), "</string></value>"}});
}

std::string SearchByQueryRequest(const std::string& token, const std::string& languages,
                                 const std::string& query, const std::string& season,
                                 const std::string& episode, const std::string& tag) {
    // All four members are sent even when empty; an empty season becomes an empty string value,
    // not a missing member.
    return SearchCall(
        token, languages,
        {Text("query", query), Text("season", season), Text("episode", episode), Text("tag", tag)});
}

void ApiLogIn(const std::string& username, const std::string& password, const std::string& language,
              const std::string& clientId, std::string& response) {
    // Capturing by reference works here and in the functions below because Call runs the lambda
    // before it returns.
    Call([&] { return LogInRequest(username, password, language, clientId); }, response);
}

void ApiLogOut(const std::string& token, std::string& response) {
    Call([&] { return LogOutRequest(token); }, response);
}

void ApiNoOperation(const std::string& token, std::string& response) {
    Call([&] { return NoOperationRequest(token); }, response);
}

void ApiSearchByHash(const std::string& token, const std::string& languages,
                     const std::string& movieHash, std::int64_t movieByteSize,
                     std::string& response) {
    Call([&] { return SearchByHashRequest(token, languages, movieHash, movieByteSize); }, response);
}

void ApiSearchByImdbId(const std::string& token, const std::string& languages, std::int32_t imdbId,
                       std::string& response) {
    Call([&] { return SearchByImdbIdRequest(token, languages, imdbId); }, response);
}

void ApiSearchByQuery(const std::string& token, const std::string& languages,
                      const std::string& query, const std::string& season,
                      const std::string& episode, const std::string& tag, std::string& response) {
    Call([&] { return SearchByQueryRequest(token, languages, query, season, episode, tag); },
         response);
}

std::string ServiceEndpoint() {
    const char* overridden = std::getenv("QUENMARK_ENDPOINT");
    // A variable that is set but empty counts as unset. The environment is read again on each
    // call, so nothing is cached.
    return overridden != nullptr && *overridden != '\0' ? overridden : QUENMARK_SERVICE_ENDPOINT;
}

CallResult PostXmlRpc(const std::string& endpointUrl, const std::string& request,
                      const ExchangeOptions& options) {
    const auto endpoint = ParseEndpoint(endpointUrl);
    if (!endpoint)
        return CallFailure{FailureKind::BadEndpoint, endpointUrl, {}};
    // Adds the host to failures that arise after the exchange, when the answer is unpacked.
    const auto withHost = [&](CallFailure failure) {
        failure.host = endpoint->HostHeader();
        return failure;
    };
    // The head is given the size of the same string that is sent as the body, so the two must not
    // be changed separately.
    CallResult body =
        ExchangeWith(*endpoint, RequestHead(*endpoint, request.size()), request, options);
    // A failed exchange is passed on unchanged; only an accepted body reaches the decompression.
    if (!body.Ok())
        return body;
    try {
        // Decompression has its own cap, since a small gzip body within the received-body limit
        // can expand to far more.
        std::string answer = GunzipString(body.Document(), options.limits.decompressedBytes);
        // Cut here, so that no later copy (the window's answer, its page,
        // its rows) of a large answer holds rows past the cap.
        CapLargeAnswerRows(answer);
        return answer;
    } catch (const DecompressedTooLarge&) {
        return withHost({FailureKind::TooLarge, {}, {}});
    } catch (const DecompressionError& e) {
        // Handlers are tried from top to bottom, so the general std::exception has to stay last.
        // Placed earlier, it would catch bad_alloc and report BadAnswer where TooLarge is meant.
        return withHost({FailureKind::NotGzip, {}, e.what()});
    } catch (const std::bad_alloc&) {
        return withHost({FailureKind::TooLarge, {}, {}});
    } catch (const std::exception& e) {
        return withHost({FailureKind::BadAnswer, {}, e.what()});
    }
}

// Drops the failure's reason: the caller sees only an empty response.
void PostXmlRpcRequest(const std::string& request, std::string& response) {
    // Assigned only at the end: `request` and `response` may be one string.
    std::string answer = PostXmlRpc(ServiceEndpoint(), request).TakeDocument();
    response = std::move(answer);
}

} // namespace quenmark
