#pragma once

// The XML-RPC face as the demo serves it to people: each LogIn opens a
// session of its own (anonymous, or the demo account), calls need a live
// one, searches find what the service would find, and the download links of
// a search name its session, so a download counts against the day's limit
// of that account (or of the address, for anonymous sessions). A state
// machine over parsed calls; LocalService puts it on a socket.

#include "tests/service/XmlRpcFake.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quenmark::test {

struct DemoAccounts {
    std::string user = "demo";
    std::string password = "demo";
    std::string userId = "3217795";
    int anonymousLimit = 200; // downloads a day, per address
    int userLimit = 1000;     // per account
};

// Which of `subtitles` one search struct (the members of a SearchSubtitles
// call) finds, in catalogue order, each with the MatchedBy member set: by
// movie hash (and byte size when sent), else IMDb id (a show's id finds its
// episodes), else tag (release or file name), else the words of the query;
// narrowed by season, episode and sublanguageid ("all" or none: every
// language). At most 500.
std::vector<Subtitle> FindSubtitles(const std::vector<Subtitle>& subtitles,
                                    const std::vector<std::pair<std::string, std::string>>& query);

class XmlRpcSessions {
public:
    explicit XmlRpcSessions(DemoAccounts accounts = {});
    // Downloads the other face counted for a user ("": anonymous), so one
    // day's limit holds for both.
    void CountAlso(std::function<int(const std::string&)> otherFace);

    struct Reply {
        std::string document; // an uncompressed methodResponse
        std::string summary;  // for the log: "LogOut session=anonymous -> 200 OK"
    };
    // `body`: the request's document; `served`: the catalogue with its links
    // on this service; `peer`: the caller's address. A document that is no
    // call gets the fault the service sends; entities are never expanded.
    Reply Answer(std::string_view body, const std::vector<Subtitle>& served, std::string_view peer);
    Reply Call(const RecordedCall& call, const std::vector<Subtitle>& served,
               std::string_view peer);

    // A GET of "/download/sid-KEY/..." (or "/download/..." without a
    // session): whether the file may be sent. Counted when it may.
    struct Grant {
        bool allowed = false;
        std::string refusal; // the text of the 406 answer
        std::string summary;
        std::string path; // the link's path without the session
    };
    Grant Download(std::string_view path, std::string_view peer);
    // A link's path without the session it names.
    static std::string WithoutSession(std::string_view path);

    // The text page a result's SubtitlesLink shows ("/subtitles/ID"), if any.
    std::optional<std::string> Page(std::string_view path,
                                    const std::vector<Subtitle>& served) const;

private:
    struct Session {
        std::string user; // "": anonymous
        std::string who;  // whom its downloads count for
        std::string key;  // names it in download links
    };
    std::string Describe(const Session& s) const;
    int Limit(const std::string& who) const;
    int Count(const std::string& who);

    DemoAccounts accounts_;
    std::map<std::string, Session> sessions_; // by token
    std::map<std::string, int> counts_;       // downloads by `who`
    std::function<int(const std::string&)> otherFace_;
};

// A value for the log: quoted as JSON, cut when long.
std::string Quoted(std::string_view value);

} // namespace quenmark::test
