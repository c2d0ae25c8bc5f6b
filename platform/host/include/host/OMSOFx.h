// The host's text buffer (OMSOBuffer) and keyed value writer (OMSOFx), on
// which the remote-execution messages are built.
//
// Rendering of one keyed value: one line "key=value\n". In the key and in
// text values a backslash is written "\\", a newline "\n", a carriage return
// "\r" and '=' "\=", so any text (empty, with newlines, '=' or backslashes)
// comes back unchanged. bool is written 1 or 0, numbers in decimal.
//
// Reading (readX(key, buffer, dest)) looks at the line at the buffer's read
// position only:
//   - the line's key equals the key and its value reads as the type: dest
//     receives the value, the read position moves past exactly that line,
//     result 0;
//   - otherwise dest and the read position are left as they were and the
//     result is non-zero: kKeyMismatch, kMalformed (no complete line, bad
//     escape, a value that is not of the type or out of range), kNoData (the
//     read position is at the end).
//
//   OMSO::OMSOFx* fx = nullptr;
//   if (OMSO::OMSOFx::instantiate(fx, 0) != 0) ...;   // fx owned by the caller
//   OMSO::OMSOBuffer out;
//   std::uint32_t v = 7; fx->writeUInt32(&v, "uiMsgVersion", out);
//   OMSO::OMSOBuffer in; in = out.getBufferString().c_str();
//   fx->readUInt32("uiMsgVersion", in, v);
//   delete fx;
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace OMSO {

// A growable text buffer with a read position.
class OMSOBuffer {
public:
    OMSOBuffer() = default;
    explicit OMSOBuffer(const char* text) { *this = text; }
    // Replaces the contents (null = empty) and rewinds the read position.
    OMSOBuffer& operator=(const char* text);

    std::size_t getLength() const { return data_.size(); }
    // The text, zero-terminated; valid until the buffer changes.
    const char* getData() const { return data_.c_str(); }
    std::string getBufferString() const { return data_; }
    const std::string& str() const { return data_; }

    // Appends zero-terminated text (null appends nothing) or len bytes.
    void append(const char* text);
    void append(const char* text, std::size_t len);

    std::size_t getReadOffset() const { return readOffset_; }
    // Moves the read position; a position past the end stands at the end.
    void setReadOffset(std::size_t offset);
    void clear();

private:
    std::string data_;
    std::size_t readOffset_ = 0;
};

// The keyed value writer.
class OMSOFx {
public:
    enum Result { kOk = 0, kKeyMismatch = 1, kMalformed = 2, kNoData = 3, kBadArgument = 4 };

    // Creates a writer into out and returns 0. When instantiation is made to
    // fail (setFailInstantiate(true), or "FailOMSOFxInstantiate" = 1 in
    // section "OMSOHost" of the host configuration) out is left untouched and
    // the result is non-zero. The caller deletes the writer.
    static int instantiate(OMSOFx*& out, int flags);
    static void setFailInstantiate(bool fail);

    OMSOFx() = default;
    virtual ~OMSOFx() = default;

    // Takes the addresses of the caller's work buffer pointer and its
    // length. The writer needs no work space of its own; it only keeps them.
    virtual int setBuffer(char** buffer, long* length);
    int setBuffer(char** buffer, long long* length);

    virtual int writeBool(const bool* value, const char* key, OMSOBuffer& out);
    virtual int writeInt32(const std::int32_t* value, const char* key, OMSOBuffer& out);
    virtual int writeUInt32(const std::uint32_t* value, const char* key, OMSOBuffer& out);
    virtual int writeUInt64(const unsigned long* value, const char* key, OMSOBuffer& out);
    int writeUInt64(const unsigned long long* value, const char* key, OMSOBuffer& out);
    // Writes the characters up to the first NUL (null writes an empty text).
    virtual int writeString(const char* value, const char* key, OMSOBuffer& out);

    virtual int readBool(const char* key, OMSOBuffer& in, bool& dest);
    virtual int readInt32(const char* key, OMSOBuffer& in, std::int32_t& dest);
    virtual int readUInt32(const char* key, OMSOBuffer& in, std::uint32_t& dest);
    virtual int readUInt64(const char* key, OMSOBuffer& in, unsigned long& dest);
    int readUInt64(const char* key, OMSOBuffer& in, unsigned long long& dest);
    virtual int readString(const char* key, OMSOBuffer& in, std::string& dest);

    // Longest single line the reader accepts (a longer one is malformed).
    static constexpr std::size_t kMaxLine = 64 * 1024 * 1024;

protected:
    char** workBuffer_ = nullptr;
    long* workLength_ = nullptr;
    long long* workLengthLL_ = nullptr;
};

}  // namespace OMSO
