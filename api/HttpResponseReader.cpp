/*
 * Turns the bytes of one HTTP response into a body or a failure, however the connection splits
 * them. Feed runs a loop over stage_: the status line, the headers, then one of three body
 * framings picked by StartBody. Partial lines wait in line_ between calls, and remaining_ counts
 * down the current fixed body or chunk. Finish sets result_, after which further input is ignored.
 * When the peer closes, the owner must call FeedEnd, because a body framed by the close ends in no
 * other way.
 */
#include "api/HttpResponseReader.h"

#include "api/Limits.h"
#include "platform/TextRules.h"

#include <algorithm>

namespace quenmark {

namespace {

std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// The digit limit is what keeps Decimal from overflowing: 9 digits fit an int and 18 fit a signed
// 64-bit value.
bool AllDigits(std::string_view s, std::size_t maxDigits) {
    return s.size() <= maxDigits && AllAsciiDigits(s);
}

std::int64_t Decimal(std::string_view s) {
    std::int64_t v = 0;
    for (char c : s)
        v = v * 10 + (c - '0');
    return v;
}

// The code is the second blank-separated word; anything else is unreadable.
int StatusCode(std::string_view line) {
    const auto first = line.find(' ');
    if (first == std::string_view::npos)
        return -1;
    std::string_view rest = line.substr(first);
    // When only blanks follow, the search gives npos; min cuts that to the length, since removing
    // more than the view holds is undefined.
    rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
    const std::string_view word = rest.substr(0, rest.find(' '));
    return AllDigits(word, 9) ? static_cast<int>(Decimal(word)) : -1;
}

// A chunk size: hexadecimal up to the first blank; nullopt when unreadable.
std::optional<std::uint64_t> ChunkSize(std::string_view line) {
    // A line without a blank is taken whole, so "1a" and "1a  " both give 26. Fifteen hex digits
    // are 60 bits, so the sum below cannot overflow.
    const std::string_view hex = line.substr(0, line.find(' '));
    if (hex.empty() || hex.size() > 15)
        return std::nullopt;
    std::uint64_t v = 0;
    for (char c : hex) {
        const int d = HexDigitValue(c);
        if (d < 0)
            return std::nullopt;
        v = v * 16 + static_cast<std::uint64_t>(d);
    }
    return v;
}

} // namespace

// A false return means either that the line is still incomplete or that a cap was passed; callers
// return result_, which tells the two apart. The caller must clear line_ after using it, or the
// next line would be appended to it.
bool HttpResponseReader::TakeLine(std::string_view& bytes, bool counted) {
    const auto lf = bytes.find('\n');
    const std::size_t take = lf == std::string_view::npos ? bytes.size() : lf + 1;
    line_.append(bytes.substr(0, take));
    bytes.remove_prefix(take);
    if (counted) {
        headerBytes_ += take;
        if (headerBytes_ > limits_.headerBlockBytes) {
            tooLarge_ = true;
            Finish(Result::Failed);
            return false;
        }
    }
    if (lf == std::string_view::npos) {
        // Room for a CR that may still come before the LF.
        if (line_.size() > limits_.lineChars + 1)
            Finish(Result::Failed);
        return false;
    }
    // Drops the LF and at most one CR before it, so the cap below counts only the text.
    line_.pop_back();
    if (!line_.empty() && line_.back() == '\r')
        line_.pop_back();
    if (line_.size() > limits_.lineChars) {
        Finish(Result::Failed);
        return false;
    }
    return true;
}

void HttpResponseReader::HeaderLine(std::string_view line) {
    const auto colon = line.find(':');
    if (colon == std::string_view::npos)
        return;
    const std::string_view name = TrimBlanks(line.substr(0, colon));
    const std::string_view value = TrimBlanks(line.substr(colon + 1));
    // The first Content-Length decides, even when unreadable: "x" followed by "5" leaves no length
    // at all.
    if (EqualIgnoringAsciiCase(name, "Content-Length")) {
        if (!seenLength_ && AllDigits(value, 18))
            contentLength_ = Decimal(value);
        seenLength_ = true;
    } else if (EqualIgnoringAsciiCase(name, "Transfer-Encoding")) {
        // Once set, the flag stays set, so a later Transfer-Encoding line without "chunked" does
        // not undo it.
        chunked_ = chunked_ || value.find("chunked") != std::string_view::npos;
    } else if (EqualIgnoringAsciiCase(name, "Location")) {
        hasLocation_ = hasLocation_ || !value.empty();
    }
}

// Runs at the blank line after the final headers and picks the framing. A positive length wins
// over chunked, but chunked wins over a length of zero. A failing response goes through the same
// framing: a 404 with length 5 reads five bytes, drops them and then ends as Failed.
void HttpResponseReader::StartBody() {
    const bool redirect = (status_ >= 300 && status_ <= 399 && status_ != 304) || hasLocation_;
    failing_ = redirect || status_ < 200 || status_ > 299;
    const Result end = failing_ ? Result::Failed : Result::Done;
    // NOLINTNEXTLINE(bugprone-branch-clone): a 204 ends before any length; a zero one after chunked
    if (status_ == 204) {
        Finish(end);
    } else if (contentLength_ && *contentLength_ > 0) {
        const auto length = static_cast<std::uint64_t>(*contentLength_);
        // Tested before the reserve below, so a huge declared length fails without allocating
        // anything.
        if (length > limits_.bodyBytes) {
            tooLarge_ = true;
            Finish(Result::Failed);
            return;
        }
        if (!failing_)
            body_.reserve(static_cast<std::size_t>(length));
        remaining_ = length;
        stage_ = Stage::Fixed;
    } else if (chunked_) {
        stage_ = Stage::ChunkSize;
    } else if (contentLength_) {
        Finish(end);
    } else {
        stage_ = Stage::ToClose;
    }
}

void HttpResponseReader::AppendBody(std::string_view bytes) {
    // Discarded bytes are counted too, so the cap also bounds the body of a failing response.
    bodySeen_ += bytes.size();
    if (bodySeen_ > limits_.bodyBytes) {
        tooLarge_ = true;
        Finish(Result::Failed);
        return;
    }
    if (!failing_)
        body_.append(bytes);
}

void HttpResponseReader::Finish(Result result) {
    result_ = result;
    stage_ = Stage::Finished;
    // Swapping with a temporary gives the memory back, where clear would usually keep the
    // capacity.
    if (result == Result::Failed)
        std::string().swap(body_);
}

HttpResponseReader::Problem HttpResponseReader::WhyFailed() const {
    // The status comes first: a 503 whose body also passes the cap is reported as Status, not
    // TooLarge.
    if (failing_)
        return Problem::Status;
    return tooLarge_ ? Problem::TooLarge : Problem::Malformed;
}

bool HttpResponseReader::Draining() const {
    return result_ == Result::NeedMore && failing_ && stage_ != Stage::StatusLine &&
           stage_ != Stage::Headers;
}

// Each stage takes what it needs from the front of the view and leaves the rest to the next, so
// one call may cover a whole response. It returns when a stage runs out of bytes or the result is
// settled.
HttpResponseReader::Result HttpResponseReader::Feed(std::string_view bytes) {
    while (result_ == Result::NeedMore) {
        switch (stage_) {
        case Stage::StatusLine:
            if (!TakeLine(bytes, true))
                return result_;
            status_ = StatusCode(line_);
            // The trimmed view points into a temporary that lasts until the end of this statement,
            // long enough for statusLine_ to copy it.
            statusLine_ = TrimBlanks(line_.substr(std::min(line_.find(' '), line_.size())));
            line_.clear();
            // Forgets what a preceding 100 block declared, so its headers cannot frame the final
            // body. headerBytes_ is not reset, because the cap covers all blocks together.
            chunked_ = hasLocation_ = seenLength_ = false;
            contentLength_.reset();
            stage_ = Stage::Headers;
            break;
        case Stage::Headers:
            if (!TakeLine(bytes, true))
                return result_;
            if (!line_.empty())
                HeaderLine(line_);
            else if (status_ == 100)
                stage_ = Stage::StatusLine;
            else
                StartBody();
            line_.clear();
            break;
        case Stage::Fixed:
        case Stage::ChunkData: {
            if (bytes.empty())
                return result_;
            const auto take =
                static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, bytes.size()));
            AppendBody(bytes.substr(0, take));
            bytes.remove_prefix(take);
            remaining_ -= take;
            // AppendBody may have just failed on the cap, and a later Finish would overwrite that
            // result.
            if (result_ == Result::NeedMore && remaining_ == 0) {
                if (stage_ == Stage::Fixed)
                    Finish(failing_ ? Result::Failed : Result::Done);
                else
                    stage_ = Stage::ChunkEnd;
            }
            break;
        }
        case Stage::ChunkSize: {
            if (!TakeLine(bytes, false))
                return result_;
            const auto size = ChunkSize(line_);
            line_.clear();
            if (!size || *size == 0) {
                stage_ = Stage::LastLine;
            } else if (*size >
                       limits_.bodyBytes - std::min<std::uint64_t>(bodySeen_, limits_.bodyBytes)) {
                tooLarge_ = true;
                Finish(Result::Failed);
            } else {
                remaining_ = *size;
                stage_ = Stage::ChunkData;
            }
            break;
        }
        case Stage::ChunkEnd:
        case Stage::LastLine:
            if (!TakeLine(bytes, false))
                return result_;
            // The text of this line is not looked at; after chunk data it is normally just the
            // line break.
            line_.clear();
            if (stage_ == Stage::ChunkEnd)
                stage_ = Stage::ChunkSize;
            else
                Finish(failing_ ? Result::Failed : Result::Done);
            break;
        case Stage::ToClose:
            if (bytes.empty())
                return result_;
            AppendBody(bytes);
            bytes = {};
            break;
        case Stage::Finished:
            return result_;
        }
    }
    return result_;
}

HttpResponseReader::Result HttpResponseReader::FeedEnd() {
    if (result_ != Result::NeedMore)
        return result_;
    if (stage_ == Stage::StatusLine || stage_ == Stage::Headers)
        Finish(Result::Failed);
    else // a body cut short is taken as it came; the gzip trailer judges it
        Finish(failing_ ? Result::Failed : Result::Done);
    return result_;
}

std::optional<std::string> ParseHttpResponse(std::string_view bytes, HttpLimits limits) {
    HttpResponseReader reader(limits);
    if (reader.Feed(bytes) == HttpResponseReader::Result::NeedMore)
        reader.FeedEnd();
    if (reader.Current() != HttpResponseReader::Result::Done)
        return std::nullopt;
    return reader.TakeBody();
}

} // namespace quenmark
