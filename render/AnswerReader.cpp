#include "render/AnswerReader.h"

#include "platform/AnswerLimits.h"
#include "render/XmlDocument.h"
#include "render/XmlParsing.h"

#include <libxml/dict.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <bit>
#include <cstdint>
#include <memory>

namespace quenmark::detail {

namespace {

// Where an open element sits on the paths the stylesheets select.
enum class Role : std::uint8_t {
    Other,
    Root,
    Params,
    Param,
    ParamValue,
    TopStruct,
    TopMember,
    TopName,
    TopValue,
    Array,
    ArrayData,
    DataValue,
    Row,
    RowMember,
    RowName,
    RowValue,
    LimitsStruct,
    LimitsMember,
    LimitsName,
    LimitsValue,
};

// Top-level member names; the first two are read as values.
enum TopName : std::uint32_t { kToken, kStatus, kData, kDownloadLimits, kTopNames };
constexpr std::string_view kTopNameTexts[kTopNames] = {"token", "status", "data",
                                                       "download_limits"};
constexpr std::string_view kLimitNameTexts[5] = {"client_ip", "client_24h_download_limit",
                                                 "client_24h_download_count", "limit_check_by",
                                                 "user_id"};

template <std::size_t N>
std::uint32_t MatchName(std::string_view text, const std::string_view (&names)[N]) {
    for (std::size_t i = 0; i < N; ++i)
        if (text == names[i])
            return 1U << i;
    return 0;
}

// Only the wanted names are compared: the page wants seven.
RowMembers MatchRowName(std::string_view text, RowMembers wanted) {
    for (RowMembers left = wanted; left != 0; left &= left - 1) {
        const auto bit = static_cast<std::size_t>(std::countr_zero(left));
        if (text == kRowMemberNames[bit])
            return RowMembers{1} << bit;
    }
    return 0;
}

// One member being read: the names its name children matched, and the
// string value of its first value child when a wanted name came before it
// (in a row, also when no name did).
struct MemberState {
    std::uint64_t names = 0;
    bool sawName = false;
    bool sawValue = false;
    bool captured = false;
    std::string nameText;
    std::string value;
    std::size_t mark = 0;

    void Reset(std::size_t at) {
        names = 0;
        sawName = sawValue = captured = false;
        value.clear();
        mark = at;
    }
};

// libxml2's tree builder fails a load at a text node this long
// (XML_MAX_TEXT_LENGTH); long before that, the reader leaves it to the engine.
constexpr std::size_t kLongestText = 10'000'000;

// The text between two pieces of markup other than CDATA (an element's
// start or end, a comment, a processing instruction) is one text node, as
// in the loaded document; a node of whitespace only is dropped, as the
// loader drops it, and under xml:space="preserve" too: the load keeps those,
// but the stylesheets' strip-space="*" removes them (libxslt does not look
// at xml:space there). All other text is kept as written.
class Reader {
public:
    Reader(AnswerShape shape, RowMembers members, AnswerData& data)
        : shape_(shape), rowMembers_(members), data_(data) {}

    void Run(std::string_view text) {
        std::unique_ptr<xmlParserCtxt, void (*)(xmlParserCtxt*)> ctxt(xmlNewParserCtxt(),
                                                                      xmlFreeParserCtxt);
        if (!ctxt)
            return Fail();
        ctxt_ = ctxt.get();
        xmlSAXHandler* sax = ctxt->sax;
        sax->internalSubset = detail::StopAtDocumentType;
        sax->externalSubset = nullptr;
        sax->startDocument = StartDocument;
        sax->endDocument = nullptr;
        sax->startElementNs = StartElement;
        sax->endElementNs = EndElement;
        sax->characters = Characters;
        sax->ignorableWhitespace = Characters; // every text as written
        sax->comment = Comment;
        sax->processingInstruction = ProcessingInstruction;
        sax->reference = nullptr;
        ctxt->_private = this;
        ByteReader reader{text.data(), text.size()};
        xmlDoc* doc = xmlCtxtReadIO(ctxt.get(), &ByteReader::Read, nullptr, &reader, nullptr,
                                    nullptr, kParseOptions);
        xmlFreeDoc(doc);
        if (ctxt->wellFormed == 0 || !sawRoot_)
            Fail();
        ctxt_ = nullptr;
    }

private:
    static Reader& Of(void* ctx) {
        return *static_cast<Reader*>(static_cast<xmlParserCtxt*>(ctx)->_private);
    }

    void Fail() { data_ = AnswerData{}; }

    static void ProcessingInstruction(void* ctx, const xmlChar*, const xmlChar*) {
        Comment(ctx, nullptr);
    }

    static void StartDocument(void* ctx) {
        Reader& r = Of(ctx);
        xmlDict* dict = r.ctxt_->dict;
        const char* names[] = {"methodResponse", "params", "param", "value", "struct",
                               "member",         "name",   "array", "data"};
        for (std::size_t i = 0; i < std::size(names); ++i)
            r.names_[i] = xmlDictLookup(dict, BAD_CAST names[i], -1);
    }

    enum NameId {
        kMethodResponse,
        kParams,
        kParam,
        kValue,
        kStruct,
        kMember,
        kName,
        kArray,
        kDataName
    };

    // The parser hands names over from its dictionary, so a match is
    // almost always the same pointer.
    bool Is(const xmlChar* localname, NameId id) const {
        return localname == names_[id] || xmlStrEqual(localname, names_[id]) != 0;
    }

    void FlushText() {
        runLength_ = 0;
        if (run_.empty())
            return;
        if (!IsBlankText(run_.data(), run_.size()))
            for (std::string* capture : captures_)
                capture->append(run_);
        run_.clear();
    }

    static void StartElement(void* ctx, const xmlChar* localname, const xmlChar* prefix,
                             const xmlChar* uri, int, const xmlChar**, int, int, const xmlChar**) {
        Reader& r = Of(ctx);
        if (r.Skipping()) {
            ++r.skipDepth_;
            return;
        }
        r.FlushText();
        const Role parent = r.depth_ == 0 ? Role::Other : r.frames_[r.depth_ - 1].role;
        Frame frame{Role::Other, false};
        if (prefix == nullptr && uri == nullptr)
            frame = r.Classify(r.depth_ == 0, parent, localname);
        else if (parent == Role::ArrayData && r.DataCapped())
            frame.skip = true;
        if (frame.skip) {
            r.skipDepth_ = 1;
            return;
        }
        r.frames_.push_back(frame);
        ++r.depth_;
        r.sawRoot_ = true;
    }

    struct Frame {
        Role role;
        bool capture;
        bool skip = false; // the element and all it holds are left out
    };

    bool DataCapped() const { return dataValues_ > kMaxAnswerRows; }

    // True while what the parser reports is left out: inside a skipped
    // element, or directly in a capped data.
    bool Skipping() const {
        return skipDepth_ > 0 ||
               (!frames_.empty() && frames_.back().role == Role::ArrayData && DataCapped());
    }

    void PushCapture(Frame& frame, std::string& into) {
        into.clear();
        captures_.push_back(&into);
        frame.capture = true;
    }

    // The role of a new element named `name` under `parent`, starting what
    // the role reads.
    Frame Classify(bool isRoot, Role parent, const xmlChar* name) {
        Frame f{Role::Other, false};
        if (isRoot) {
            if (Is(name, kMethodResponse))
                f.role = Role::Root;
            return f;
        }
        switch (parent) {
        case Role::Root:
            if (Is(name, kParams))
                f.role = Role::Params;
            break;
        case Role::Params:
            if (Is(name, kParam))
                f.role = Role::Param;
            break;
        case Role::Param:
            if (Is(name, kValue))
                f.role = Role::ParamValue;
            break;
        case Role::ParamValue:
            if (Is(name, kStruct)) {
                f.role = Role::TopStruct;
                if (shape_ == AnswerShape::TokenStatus) {
                    data_.tokenStatus.emplace_back();
                    tokenFilled_ = 0;
                }
            }
            break;
        case Role::TopStruct:
            if (Is(name, kMember)) {
                f.role = Role::TopMember;
                if (shape_ == AnswerShape::DownloadLimits) {
                    data_.limits.emplace_back();
                    limitsFilled_ = 0;
                }
                top_.Reset(shape_ == AnswerShape::Results ? Rows().size() : 0);
            }
            break;
        case Role::TopMember:
            if (Is(name, kName)) {
                f.role = Role::TopName;
                PushCapture(f, top_.nameText);
            } else if (Is(name, kValue)) {
                f.role = Role::TopValue;
                if (!top_.sawValue) {
                    top_.sawValue = true;
                    if ((top_.names & TopValueWanted()) != 0) {
                        top_.captured = true;
                        PushCapture(f, top_.value);
                    }
                }
            }
            break;
        case Role::TopValue:
            // Every shape follows the rows' arrays, for the row cap.
            if (Is(name, kArray))
                f.role = Role::Array;
            else if (shape_ == AnswerShape::DownloadLimits && Is(name, kStruct))
                f.role = Role::LimitsStruct;
            break;
        case Role::Array:
            if (Is(name, kDataName)) {
                f.role = Role::ArrayData;
                dataValues_ = 0;
            }
            break;
        case Role::ArrayData:
            // From the value past the cap on, the data's content is left
            // out, as the document loader leaves it out.
            if (dataValues_ <= kMaxAnswerRows && Is(name, kValue))
                ++dataValues_;
            if (DataCapped())
                f.skip = true;
            else if (Is(name, kValue))
                f.role = Role::DataValue;
            break;
        case Role::DataValue:
            if (shape_ == AnswerShape::Results && Is(name, kStruct)) {
                f.role = Role::Row;
                Rows().emplace_back();
                rowFilled_ = 0;
            }
            break;
        case Role::Row:
        case Role::LimitsStruct:
            if (Is(name, kMember)) {
                f.role = parent == Role::Row ? Role::RowMember : Role::LimitsMember;
                inner_.Reset(0);
            }
            break;
        case Role::RowMember:
        case Role::LimitsMember:
            if (Is(name, kName)) {
                f.role = parent == Role::RowMember ? Role::RowName : Role::LimitsName;
                PushCapture(f, inner_.nameText);
            } else if (Is(name, kValue)) {
                f.role = parent == Role::RowMember ? Role::RowValue : Role::LimitsValue;
                if (!inner_.sawValue) {
                    inner_.sawValue = true;
                    const bool row = parent == Role::RowMember;
                    const std::uint64_t filled = row ? rowFilled_ : limitsFilled_;
                    // A row member's name may follow its value: kept until
                    // the name is known.
                    if ((inner_.names & ~filled) != 0 || (row && !inner_.sawName)) {
                        inner_.captured = true;
                        PushCapture(f, inner_.value);
                    }
                }
            }
            break;
        default:
            break;
        }
        return f;
    }

    std::uint32_t TopValueWanted() const {
        switch (shape_) {
        case AnswerShape::TokenStatus:
            return ((1U << kToken) | (1U << kStatus)) & ~tokenFilled_;
        case AnswerShape::Results:
            return statusFilled_ ? 0 : (1U << kStatus);
        case AnswerShape::DownloadLimits:
            return 0;
        }
        return 0;
    }

    // Copies the member's first value into each slot it names that is still
    // empty (`store(i, value)` for name bit i). A value not captured because
    // its name came later is beyond this reader.
    template <typename Bits, typename Store>
    void Settle(const MemberState& member, Bits wanted, Bits& filled, Store store) {
        wanted &= static_cast<Bits>(member.names) & ~filled;
        if (!member.sawValue)
            return;
        for (Bits left = wanted; left != 0; left &= left - 1) {
            if (!member.captured) {
                data_.needsEngine = true;
                return;
            }
            const auto bit = static_cast<std::size_t>(std::countr_zero(left));
            store(bit, member.value);
            filled |= Bits{1} << bit;
        }
    }

    template <std::size_t N>
    void Settle(const MemberState& member, std::uint32_t wanted, std::array<std::string, N>& slots,
                std::uint32_t& filled) {
        Settle(member, wanted, filled,
               [&](std::size_t bit, const std::string& value) { slots[bit] = value; });
    }

    std::vector<ResultRow>& Rows() { return data_.results.rows; }

    static void EndElement(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
        Reader& r = Of(ctx);
        if (r.skipDepth_ > 0) {
            --r.skipDepth_;
            return;
        }
        r.FlushText();
        if (r.depth_ == 0)
            return;
        --r.depth_;
        const Frame frame = r.frames_.back();
        r.frames_.pop_back();
        if (frame.capture)
            r.captures_.pop_back();
        r.Close(frame.role);
    }

    void Close(Role role) {
        switch (role) {
        case Role::TopName:
            top_.names |= MatchName(top_.nameText, kTopNameTexts);
            break;
        case Role::RowName:
            inner_.sawName = true;
            inner_.names |= MatchRowName(inner_.nameText, rowMembers_);
            break;
        case Role::LimitsName:
            inner_.names |= MatchName(inner_.nameText, kLimitNameTexts);
            break;
        case Role::TopMember:
            if (shape_ == AnswerShape::TokenStatus) {
                Settle(top_, (1U << kToken) | (1U << kStatus), data_.tokenStatus.back(),
                       tokenFilled_);
            } else if (shape_ == AnswerShape::Results) {
                std::array<std::string, 2> status;
                std::uint32_t filled = statusFilled_ ? 2U : 0U;
                Settle(top_, 1U << kStatus, status, filled);
                if (!statusFilled_ && (filled & 2U) != 0) {
                    data_.results.status = std::move(status[1]);
                    statusFilled_ = true;
                }
                if ((top_.names & (1U << kData)) == 0)
                    Rows().resize(top_.mark);
            } else if ((top_.names & (1U << kDownloadLimits)) == 0) {
                data_.limits.pop_back();
            }
            break;
        case Role::RowMember: {
            ResultRow& row = Rows().back();
            Settle(inner_, rowMembers_, rowFilled_, [&](std::size_t bit, const std::string& value) {
                row.Set(static_cast<RowMember>(bit), value);
            });
            break;
        }
        case Role::Row:
            // The row's text grew a value at a time: up to 500 rows stay.
            Rows().back().Trim();
            break;
        case Role::LimitsMember:
            Settle(inner_, ~0U, data_.limits.back(), limitsFilled_);
            break;
        default:
            break;
        }
    }

    static void Characters(void* ctx, const xmlChar* text, int len) {
        Reader& r = Of(ctx);
        if (r.Skipping())
            return;
        r.runLength_ += static_cast<std::size_t>(len);
        if (r.runLength_ > kLongestText / 2)
            r.data_.needsEngine = true;
        if (!r.captures_.empty())
            r.run_.append(reinterpret_cast<const char*>(text), static_cast<std::size_t>(len));
    }

    // Comments and processing instructions end a text node and are children.
    static void Comment(void* ctx, const xmlChar*) {
        Reader& r = Of(ctx);
        if (r.Skipping())
            return;
        r.FlushText();
    }

    AnswerShape shape_;
    RowMembers rowMembers_;
    AnswerData& data_;
    xmlParserCtxt* ctxt_ = nullptr;
    const xmlChar* names_[9] = {};
    std::vector<Frame> frames_;
    std::size_t depth_ = 0;
    std::vector<std::string*> captures_;
    std::string run_;
    std::size_t runLength_ = 0;
    MemberState top_;
    MemberState inner_;
    std::uint32_t tokenFilled_ = 0;
    std::uint32_t limitsFilled_ = 0;
    RowMembers rowFilled_ = 0;
    std::size_t dataValues_ = 0;
    std::size_t skipDepth_ = 0;
    bool statusFilled_ = false;
    bool sawRoot_ = false;
};

} // namespace

AnswerData ReadAnswer(std::string_view text, AnswerShape shape, RowMembers members) {
    XmlEngine::Instance();
    AnswerData data;
    if (text.empty())
        return data;
    Reader reader(shape, members, data);
    reader.Run(text);
    return data;
}

} // namespace quenmark::detail

namespace quenmark {

void ResultRow::Set(RowMember member, std::string_view value) {
    const auto i = static_cast<std::size_t>(member);
    const std::uint32_t begin = i == 0 ? 0 : ends_[i - 1];
    const std::uint32_t before = ends_[i] - begin;
    text_.replace(begin, before, value);
    // Modulo 2^32, a shorter value too; no answer comes near 4 GiB.
    const std::uint32_t grown = static_cast<std::uint32_t>(value.size()) - before;
    for (std::size_t j = i; j < kRowMemberCount; ++j)
        ends_[j] += grown;
}

ResultRows ReadResultRows(std::string_view answer, RowMembers members) {
    // Rows the reader could not follow in full are as good as it read them:
    // only the built-in pages must match libxslt byte for byte.
    return std::move(detail::ReadAnswer(answer, detail::AnswerShape::Results, members).results);
}

} // namespace quenmark
