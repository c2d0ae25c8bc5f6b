/*
 * Walks one buffer with a single cursor, p_, and returns string views instead of copies, so the
 * buffer must outlive the names and text handed out. The constructor checks the bytes first, which
 * lets the scanning loops work byte by byte without decoding UTF-8. A caller goes through root(),
 * then next(), text() and skip() as the content requires, and last finish(). stack_ holds the
 * names of the open elements, and emptyPending_ records that the newest one was self-closing and
 * still has to be popped by next(), text() or skip().
 */
#include "XmlReader.h"

#include "Text.h"

#include <cstdio>
#include <algorithm>
#include <cstring>

namespace Pegasus {
namespace xml {

namespace {

// Byte classes for the scanning loops.
enum : unsigned char { kNameStart = 1, kName = 2, kSpace = 4, kTextStop = 8, kAttrStop = 16 };

// The bits combine: ':' is both kNameStart and kName, while '-' and digits are kName only, so they
// can continue a name but not begin one. Bytes from 0x80 up count as name bytes, which takes a
// multi-byte character whole.
struct Table {
    unsigned char c[256];
    Table() : c() {
        for (int i = 0; i < 256; ++i) {
            unsigned char v = 0;
            bool letter = (i >= 'A' && i <= 'Z') || (i >= 'a' && i <= 'z');
            if (letter || i == '_' || i == ':' || i >= 0x80) v |= kNameStart | kName;
            if ((i >= '0' && i <= '9') || i == '.' || i == '-') v |= kName;
            if (i == ' ' || i == '\t' || i == '\n' || i == '\r') v |= kSpace;
            if (i == '<' || i == '&' || i == '\r' || i == ']') v |= kTextStop;
            if (i == '<' || i == '&' || i == '\r' || i == '\n' || i == '\t' || i == '"' || i == '\'') v |= kAttrStop;
            c[i] = v;
        }
    }
};
const Table kTable;

// The cast matters where char is signed: byte 0xC3 would otherwise become -61 and index in front
// of the table.
inline bool is(char ch, unsigned char cls) { return (kTable.c[static_cast<unsigned char>(ch)] & cls) != 0; }

}  // namespace

// checked must end on a character boundary, because the scan resumes there and would reject a
// continuation byte as invalid UTF-8.
Reader::Reader(char* data, size_t size, size_t checked) : begin_(data), p_(data), end_(data + size) {
    if (checked > size) checked = size;
    size_t bad = checked + text::firstBadXmlChar(data + checked, size - checked);
    if (bad != size) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "a character XML does not allow or invalid UTF-8 (byte 0x%02X) at offset %zu",
                      static_cast<unsigned char>(data[bad]), bad);
        fail(buf);
    }
    // A UTF-8 byte order mark.
    if (size >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0) p_ += 3;
}

// Reports the position of p_, so code that runs off the end sets p_ to end_ first. It never
// returns, and reference() depends on that: its digit d has no value on the failing branch.
void Reader::fail(const std::string& why) const {
    throw NotWellFormedException(String("not well-formed XML (" + why + " at offset " +
                                      std::to_string(static_cast<size_t>(p_ - begin_)) + ")"));
}

void Reader::truncated() const { fail("unexpected end of the document"); }

bool Reader::at(const char* s) const {
    size_t n = std::strlen(s);
    return static_cast<size_t>(end_ - p_) >= n && std::memcmp(p_, s, n) == 0;
}

// Gives the bytes as they are in the buffer now. text() writes its decoded result over them, so an
// element wanted as sent has to go through skip() instead.
std::string_view Reader::source(size_t offset) const {
    return std::string_view(begin_ + offset, static_cast<size_t>(p_ - begin_) - offset);
}

std::string_view Reader::name() {
    const char* q = p_;
    const char* e = end_;
    if (q >= e || !is(*q, kNameStart)) fail("a name was expected");
    ++q;
    // Four bytes per bounds check; the plain loop below takes the last few. p_ moves only at done,
    // so a missing name is reported where it should have started.
    while (e - q >= 4) {
        if (!is(q[0], kName)) goto done;
        if (!is(q[1], kName)) { q += 1; goto done; }
        if (!is(q[2], kName)) { q += 2; goto done; }
        if (!is(q[3], kName)) { q += 3; goto done; }
        q += 4;
    }
    while (q < e && is(*q, kName)) ++q;
done:
    std::string_view v(p_, static_cast<size_t>(q - p_));
    p_ = const_cast<char*>(q);
    return v;
}

void Reader::skipComment() {
    // p_ at "<!--"
    p_ += 4;
    // A '-' that does not start the closing marker is stepped over alone, so '--->' still ends the
    // comment at its second dash.
    for (;;) {
        char* q = static_cast<char*>(std::memchr(p_, '-', static_cast<size_t>(end_ - p_)));
        if (!q) {
            p_ = end_;
            fail("unterminated comment");
        }
        p_ = q;
        if (at("-->")) {
            p_ += 3;
            return;
        }
        ++p_;
    }
}

void Reader::skipPi() {
    // p_ at "<?"
    p_ += 2;
    // A target name is required, but what follows is not interpreted. An XML declaration takes
    // this path too, so an encoding named there has no effect.
    name();
    for (;;) {
        char* q = static_cast<char*>(std::memchr(p_, '?', static_cast<size_t>(end_ - p_)));
        if (!q) {
            p_ = end_;
            fail("unterminated processing instruction");
        }
        p_ = q + 1;
        if (p_ < end_ && *p_ == '>') {
            ++p_;
            return;
        }
    }
}

// <!DOCTYPE ...> with an optional internal subset, skipped: its declarations
// are not used (an entity it declares stays unknown).
void Reader::skipDoctype() {
    p_ += 9;
    // A '>' inside the internal subset closes a declaration, not the DOCTYPE, so only one met with
    // no bracket open ends the loop.
    int brackets = 0;
    while (p_ < end_) {
        char c = *p_++;
        // Quoted literals are jumped over whole, since a '>' or bracket inside one is only data.
        if (c == '"' || c == '\'') {
            char* q = static_cast<char*>(std::memchr(p_, c, static_cast<size_t>(end_ - p_)));
            if (!q) break;
            p_ = q + 1;
        } else if (c == '[') {
            ++brackets;
        } else if (c == ']') {
            --brackets;
        } else if (c == '>' && brackets <= 0) {
            return;
        }
    }
    fail("unterminated DOCTYPE");
}

// w may lie in the buffer being read. That works because the result is never longer than the
// reference: a 4-byte UTF-8 sequence needs at least eight bytes of source, as in &#65536;.
void Reader::reference(char*& w) {
    // p_ at '&'
    char* s = p_ + 1;
    // The 40-byte window keeps a stray '&' from searching the rest of a large message; a ';'
    // further away counts as missing.
    char* semi = static_cast<char*>(std::memchr(s, ';', static_cast<size_t>(std::min<ptrdiff_t>(end_ - s, 40))));
    if (!semi) fail("a reference without ';'");
    std::string_view ref(s, static_cast<size_t>(semi - s));
    p_ = semi + 1;
    if (!ref.empty() && ref[0] == '#') {
        uint32_t cp = 0;
        bool hex = ref.size() > 1 && ref[1] == 'x';
        size_t i = hex ? 2 : 1;
        if (i >= ref.size()) fail("an empty character reference");
        for (; i < ref.size(); ++i) {
            char c = ref[i];
            uint32_t d;
            if (c >= '0' && c <= '9') d = static_cast<uint32_t>(c - '0');
            else if (hex && c >= 'a' && c <= 'f') d = static_cast<uint32_t>(c - 'a' + 10);
            else if (hex && c >= 'A' && c <= 'F') d = static_cast<uint32_t>(c - 'A' + 10);
            else fail("a malformed character reference");
            // For &#x41; cp is 4, then 4 * 16 + 1 = 65, which is 'A'. Testing the range after each
            // digit means a long run of digits cannot wrap the 32 bits.
            cp = cp * (hex ? 16 : 10) + d;
            if (cp > 0x10FFFF) fail("a character reference out of range");
        }
        if (!text::xmlChar(cp)) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "a reference to the character U+%04X, which XML does not allow", cp);
            fail(buf);
        }
        std::string utf8;
        text::appendUtf8(utf8, cp);
        std::memcpy(w, utf8.data(), utf8.size());
        w += utf8.size();
        return;
    }
    char c;
    if (ref == "lt") c = '<';
    else if (ref == "gt") c = '>';
    else if (ref == "amp") c = '&';
    else if (ref == "quot") c = '"';
    else if (ref == "apos") c = '\'';
    else fail("a reference to an unknown entity");
    *w++ = c;
}

void Reader::skipCdata(char*& w, bool write) {
    // p_ at "<![CDATA["
    p_ += 9;
    for (;;) {
        char* q = static_cast<char*>(std::memchr(p_, ']', static_cast<size_t>(end_ - p_)));
        if (!q) {
            p_ = end_;
            fail("unterminated CDATA section");
        }
        if (write) {
            // Line ends are normalised as in character data.
            for (char* r = p_; r < q; ++r) {
                if (*r == '\r') {
                    if (r + 1 < q && r[1] == '\n') continue;
                    *w++ = '\n';
                } else {
                    *w++ = *r;
                }
            }
        }
        p_ = q;
        if (at("]]>")) {
            p_ += 3;
            return;
        }
        // This ']' was content. For ']]]>' the first bracket is written and the other three bytes
        // close the section.
        if (write) *w++ = ']';
        ++p_;
    }
}

// Stops at '<' or at the end of the buffer, which callers test for. With write set, text closes up
// towards w: in a&amp;b the '&' lands at position 1, w becomes 2, and b moves from position 6 to
// 2.
void Reader::charData(char*& w, bool write) {
    for (;;) {
        char* s = p_;
        const char* q = p_;
        const char* e = end_;
        while (e - q >= 4) {
            if (is(q[0], kTextStop)) goto stop;
            if (is(q[1], kTextStop)) { q += 1; goto stop; }
            if (is(q[2], kTextStop)) { q += 2; goto stop; }
            if (is(q[3], kTextStop)) { q += 3; goto stop; }
            q += 4;
        }
        while (q < e && !is(*q, kTextStop)) ++q;
    stop:
        p_ = const_cast<char*>(q);
        if (write) {
            if (w != s) std::memmove(w, s, static_cast<size_t>(q - s));
            w += q - s;
        }
        if (q >= e) return;
        char c = *q;
        if (c == '<') return;
        if (c == '&') {
            // In check-only mode the reference is still decoded, into a throwaway buffer, so a bad
            // one fails without the message being altered. Four bytes hold the longest UTF-8
            // sequence.
            char tmp[4];
            char* t = tmp;
            if (write) {
                reference(w);
            } else {
                reference(t);
            }
        } else if (c == '\r') {
            ++p_;
            if (p_ < end_ && *p_ == '\n') ++p_;
            if (write) *w++ = '\n';
        } else {  // ']'
            if (at("]]>")) fail("']]>' in character data");
            ++p_;
            if (write) *w++ = ']';
        }
    }
}

// If the first stop byte is the closing quote, the value needs no decoding and the result is a
// view of the buffer itself.
std::string_view Reader::attributeValue(char quote) {
    char* s = p_;
    const char* q = p_;
    const char* e = end_;
    while (e - q >= 4) {
        if (is(q[0], kAttrStop)) goto stop;
        if (is(q[1], kAttrStop)) { q += 1; goto stop; }
        if (is(q[2], kAttrStop)) { q += 2; goto stop; }
        if (is(q[3], kAttrStop)) { q += 3; goto stop; }
        q += 4;
    }
    while (q < e && !is(*q, kAttrStop)) ++q;
stop:
    p_ = const_cast<char*>(q);
    if (q < e && *q == quote) {
        std::string_view v(s, static_cast<size_t>(q - s));
        ++p_;
        return v;
    }
    // References or white space to normalise: decode into scratch storage so
    // that the source stays as it was sent.
    if (scratchUsed_ == scratch_.size()) scratch_.emplace_back();
    // scratch_ is a deque because growing it at the end leaves existing strings in place, so views
    // of this tag's earlier attributes stay valid. startTag() resets scratchUsed_, and the strings
    // are then reused.
    std::string& out = scratch_[scratchUsed_++];
    out.assign(s, static_cast<size_t>(p_ - s));
    for (;;) {
        if (p_ >= end_) fail("unterminated attribute value");
        char c = *p_;
        if (c == quote) {
            ++p_;
            return std::string_view(out);
        }
        if (c == '<') fail("'<' in an attribute value");
        if (c == '&') {
            char buf[4];
            char* w = buf;
            reference(w);
            // Appended without the white space handling below, so &#10; keeps its line feed while
            // a literal one becomes a space.
            out.append(buf, static_cast<size_t>(w - buf));
            continue;
        }
        if (c == '\r') {
            ++p_;
            if (p_ < end_ && *p_ == '\n') ++p_;
            out += ' ';
            continue;
        }
        if (c == '\n' || c == '\t') {
            ++p_;
            out += ' ';
            continue;
        }
        // c is the other kind of quote, or an ordinary byte after a reference or space. Taking it
        // without a class test keeps the loop moving.
        out += c;
        ++p_;
        while (p_ < end_ && !is(*p_, kAttrStop)) out += *p_++;
    }
}

// Pushes the name for a self-closing tag as well, so both forms count towards the depth until they
// are used up.
void Reader::startTag(Element& e) {
    // p_ at '<' followed by a name start
    e.offset = static_cast<size_t>(p_ - begin_);
    ++p_;
    e.name = name();
    attrs_.clear();
    scratchUsed_ = 0;
    for (;;) {
        bool space = false;
        while (p_ < end_ && is(*p_, kSpace)) {
            ++p_;
            space = true;
        }
        need(1);
        if (*p_ == '>') {
            ++p_;
            emptyPending_ = false;
            break;
        }
        if (*p_ == '/') {
            need(2);
            if (p_[1] != '>') fail("'/' in a start tag");
            p_ += 2;
            emptyPending_ = true;
            break;
        }
        if (!space) fail("attributes must be separated by white space");
        Attribute a;
        a.name = name();
        while (p_ < end_ && is(*p_, kSpace)) ++p_;
        need(1);
        if (*p_ != '=') fail("'=' expected after an attribute name");
        ++p_;
        while (p_ < end_ && is(*p_, kSpace)) ++p_;
        need(1);
        char q = *p_;
        if (q != '"' && q != '\'') fail("an attribute value must be quoted");
        ++p_;
        a.value = attributeValue(q);
        // kMaxAttributes bounds this pairwise comparison.
        for (const Attribute& o : attrs_)
            if (o.name == a.name) fail("attribute " + std::string(a.name.substr(0, 64)) + " given twice");
        if (attrs_.size() >= kMaxAttributes) fail("too many attributes");
        attrs_.push_back(a);
    }
    if (stack_.size() >= kMaxDepth) fail("elements nested too deeply");
    stack_.push_back(e.name);
    // Taken only after the loop, because push_back may move the array.
    e.attrs = attrs_.data();
    e.count = attrs_.size();
    ++elements_;
}

void Reader::endTag() {
    // p_ at "</"
    p_ += 2;
    std::string_view n = name();
    while (p_ < end_ && is(*p_, kSpace)) ++p_;
    need(1);
    if (*p_ != '>') fail("'>' expected in an end tag");
    ++p_;
    // The name on stack_ is a view of the start tag, which is still intact here because text()
    // writes only behind that tag.
    if (stack_.empty() || n != stack_.back()) fail("end tag " + std::string(n.substr(0, 64)) + " does not match");
    stack_.pop_back();
}

void Reader::root(Element& e) {
    bool doctype = false;
    for (;;) {
        while (p_ < end_ && is(*p_, kSpace)) ++p_;
        if (p_ >= end_) fail("no root element");
        if (*p_ != '<') fail("text before the root element");
        if (at("<?")) {
            skipPi();
        } else if (at("<!--")) {
            skipComment();
        } else if (at("<!DOCTYPE")) {
            if (doctype) fail("a second DOCTYPE");
            doctype = true;
            skipDoctype();
        } else {
            need(2);
            if (!is(p_[1], kNameStart)) fail("a root element was expected");
            startTag(e);
            return;
        }
    }
}

// Returning true makes child the current element, so the caller must use it up with next(), text()
// or skip() before another call can find its sibling.
bool Reader::next(Element& child) {
    if (emptyPending_) {
        emptyPending_ = false;
        stack_.pop_back();
        return false;
    }
    for (;;) {
        char* w = p_;
        charData(w, false);
        if (p_ >= end_) fail("unexpected end of the document");
        // p_ at '<'
        need(2);
        char c = p_[1];
        if (c == '/') {
            endTag();
            return false;
        }
        if (c == '!') {
            if (at("<!--")) skipComment();
            else if (at("<![CDATA[")) skipCdata(w, false);
            else fail("unexpected markup '<!'");
            continue;
        }
        if (c == '?') {
            skipPi();
            continue;
        }
        startTag(child);
        return true;
    }
}

// w trails p_, so what comments and references leave free is filled by later text, and text split
// by a comment or CDATA section comes back as one piece.
std::string_view Reader::text() {
    if (emptyPending_) {
        emptyPending_ = false;
        stack_.pop_back();
        return std::string_view();
    }
    char* start = p_;
    char* w = p_;
    for (;;) {
        charData(w, true);
        if (p_ >= end_) fail("unexpected end of the document");
        need(2);
        char c = p_[1];
        if (c == '/') {
            endTag();
            return std::string_view(start, static_cast<size_t>(w - start));
        }
        if (c == '!') {
            if (at("<!--")) skipComment();
            else if (at("<![CDATA[")) skipCdata(w, true);
            else fail("unexpected markup '<!'");
            continue;
        }
        if (c == '?') {
            skipPi();
            continue;
        }
        fail("element " + std::string(stack_.back().substr(0, 64)) + " must hold text only");
    }
}

void Reader::skip() {
    // base counts the current element itself, so the loop ends once that one is popped. For an
    // element at depth 1 holding one empty child, the depth goes 2, 1, 0.
    size_t base = stack_.size();
    if (emptyPending_) {
        emptyPending_ = false;
        stack_.pop_back();
        return;
    }
    Element e;
    while (stack_.size() >= base) next(e);
}

void Reader::finish() {
    // A self-closing root also has to be used up before this call, as it stays on stack_ until
    // then.
    if (!stack_.empty()) fail("the root element is not closed");
    for (;;) {
        while (p_ < end_ && is(*p_, kSpace)) ++p_;
        if (p_ >= end_) return;
        if (at("<?")) skipPi();
        else if (at("<!--")) skipComment();
        else fail("content after the root element");
    }
}

}  // namespace xml
}  // namespace Pegasus
