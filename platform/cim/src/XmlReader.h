// A pull reader for XML 1.0 messages held in one buffer, for the CIM-XML
// decoders. It checks that the document is well-formed (tags match, one root,
// attributes quoted and not repeated, references known, only characters XML
// allows, UTF-8 throughout) and hands the caller one element at a time, so
// that no tree of the whole message is ever built. Failures throw
// CIMXmlParseException. Text is decoded in place: the buffer is modified.
#pragma once

#include <cim/Base.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <deque>
#include <vector>

namespace Pegasus {
namespace xml {

// The document is not well-formed XML (as opposed to well-formed XML that
// is not the CIM-XML expected).
class NotWellFormedException : public CIMXmlParseException {
public:
    explicit NotWellFormedException(const String& m) : CIMXmlParseException(m) {}
};

struct Attribute {
    std::string_view name;
    std::string_view value;  // decoded (references replaced, white space normalised)
};

// A start tag. The name and attributes stay valid until the next start tag
// is read.
struct Element {
    std::string_view name;
    const Attribute* attrs = nullptr;
    size_t count = 0;
    size_t offset = 0;  // of its '<' in the buffer

    // The attribute's value, or nullptr when the element does not have it.
    template <size_t N>
    const std::string_view* find(const char (&attrName)[N]) const {
        for (size_t i = 0; i < count; ++i)
            if (attrs[i].name.size() == N - 1 && std::memcmp(attrs[i].name.data(), attrName, N - 1) == 0)
                return &attrs[i].value;
        return nullptr;
    }
    template <size_t N>
    bool is(const char (&n)[N]) const {
        return name.size() == N - 1 && std::memcmp(name.data(), n, N - 1) == 0;
    }
    bool isName(const char* n) const { return name == n; }
};

class Reader {
public:
    static constexpr size_t kMaxDepth = 512;
    static constexpr size_t kMaxAttributes = 64;

    // The first `checked` bytes are known to be UTF-8 made of characters XML
    // allows (checked as they arrived); the rest is checked here.
    Reader(char* data, size_t size, size_t checked = 0);

    // Reads the prolog and the root start tag.
    void root(Element& e);
    // The next child element of the current element (true), or false when the
    // current element ends (its end tag is consumed). Text between children
    // is checked and ignored.
    bool next(Element& child);
    // The text of the current element (character data and CDATA sections),
    // which must hold no elements; consumes its end tag.
    std::string_view text();
    // Skips what is left of the current element, without changing the buffer.
    void skip();
    // The source text from offset to the current position (after skip(), the
    // whole element as it was sent).
    std::string_view source(size_t offset) const;
    // After the root element: nothing but comments, processing instructions
    // and white space may follow.
    void finish();

    size_t depth() const { return stack_.size(); }
    // How many start tags were read so far (progress for time-out checks).
    size_t elementsRead() const { return elements_; }

    [[noreturn]] void fail(const std::string& why) const;

private:
    void startTag(Element& e);
    void endTag();
    std::string_view name();
    std::string_view attributeValue(char quote);
    // Decodes the reference at p_ ('&'); appends its UTF-8 to w (advancing).
    void reference(char*& w);
    void skipComment();
    void skipPi();
    void skipDoctype();
    void skipCdata(char*& w, bool write);
    // Character data up to the next '<' (p_ at it); written at w when write.
    void charData(char*& w, bool write);
    bool at(const char* s) const;
    void need(size_t n) const {
        if (static_cast<size_t>(end_ - p_) < n) truncated();
    }
    [[noreturn]] void truncated() const;

    char* begin_;
    char* p_;
    char* end_;
    std::vector<std::string_view> stack_;
    bool emptyPending_ = false;  // the last start tag was <x/>
    std::vector<Attribute> attrs_;
    std::deque<std::string> scratch_;  // decoded attribute values that differ from the source
    size_t scratchUsed_ = 0;
    size_t elements_ = 0;
};

}  // namespace xml
}  // namespace Pegasus
