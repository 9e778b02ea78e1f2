// The response reader on arbitrary bytes. The first byte picks a piece size;
// the rest is fed whole and again in pieces of that size, and both readings
// must agree: where the connection splits the bytes must never matter.
#include "FuzzInput.h"

#include "api/HttpResponseReader.h"
#include "api/Limits.h"

namespace {

using quenmark::HttpResponseReader;

// What one pass over the bytes left behind, so that two passes can be compared field by field.
struct Reading {
    HttpResponseReader::Result result;
    int status;
    std::string body;
};

// `piece` must be at least 1: a zero would feed nothing and never shorten `bytes`. Feeding stops
// as soon as the reader has a result, so bytes after that point are not fed.
Reading ReadInPieces(std::string_view bytes, std::size_t piece) {
    HttpResponseReader reader;
    auto result = HttpResponseReader::Result::NeedMore;
    while (!bytes.empty() && result == HttpResponseReader::Result::NeedMore) {
        const auto take = std::min(piece, bytes.size());
        result = reader.Feed(bytes.substr(0, take));
        bytes.remove_prefix(take);
    }
    // The end of the connection can settle an answer that was still waiting for more.
    if (result == HttpResponseReader::Result::NeedMore)
        result = reader.FeedEnd();
    // Signalling the end, even a second time, must leave a settled result as it was.
    quenmark::fuzz::Check(reader.FeedEnd() == result, "result changed after the end");
    quenmark::fuzz::Check(!reader.Draining(), "still draining after the end");
    return {result, reader.Status(), reader.TakeBody()};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quenmark;
    if (size == 0)
        return 0;
    // Gives a piece of 1 to 16 bytes: a first byte of 37 leaves 5, so the piece is 6.
    const std::size_t piece = data[0] % 16 + 1;
    const std::string_view bytes = fuzz::AsText(data + 1, size - 1);

    const auto parsed = ParseHttpResponse(bytes);
    // A piece larger than the input hands everything over in a single Feed.
    const Reading whole = ReadInPieces(bytes, bytes.size() + 1);
    const Reading split = ReadInPieces(bytes, piece);

    // The one-call parser has no result code, so having a value must match Done exactly.
    fuzz::Check(parsed.has_value() == (whole.result == HttpResponseReader::Result::Done),
                "ParseHttpResponse disagrees with the reader");
    fuzz::Check(whole.result == split.result, "result depends on the pieces");
    fuzz::Check(whole.status == split.status, "status depends on the pieces");
    fuzz::Check(whole.body == split.body, "body depends on the pieces");
    if (parsed) {
        fuzz::Check(*parsed == whole.body, "body differs from the reader's");
        fuzz::Check(parsed->size() <= bytes.size() && parsed->size() <= kMaxBodyBytes,
                    "body longer than its input");
    } else {
        // `whole` failed too, by the first check, and a failed reading must hand out no body.
        fuzz::Check(whole.body.empty(), "a failed reading kept a body");
    }
    return 0;
}
