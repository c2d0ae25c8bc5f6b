// One fuzz input for the remote-execution reader: the first byte chooses the
// record type, the rest is the message text (NUL bytes included). The reader
// must answer every input with a result code: no crash, no over-read, no
// unbounded allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "host/OMSOFx.h"
#include "records/OMSOFxOMSYMAPIMsgs.h"

namespace codec_fuzz {

constexpr int kRecordTypes = 25;

inline OMSO::VMAX::OMSOFxOMSYMAPIMsgs& codec() {
    static std::unique_ptr<OMSO::VMAX::OMSOFxOMSYMAPIMsgs> c = [] {
        OMSO::VMAX::OMSOFxOMSYMAPIMsgs* p = nullptr;
        OMSO::VMAX::OMSOFxOMSYMAPIMsgs::instantiate(p, 0);
        return std::unique_ptr<OMSO::VMAX::OMSOFxOMSYMAPIMsgs>(p);
    }();
    return *c;
}

template <class T>
int readTwice(OMSO::OMSOBuffer& in) {
    // A second read continues from wherever the first one stopped, so the
    // reader also meets positions in the middle of a message.
    T first;
    const int rc = codec().deserialize(in, first);
    T second;
    codec().deserialize(in, second);
    return rc;
}

inline int fuzzOne(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    OMSO::OMSOBuffer in;
    in.append(reinterpret_cast<const char*>(data + 1), size - 1);
    int i = 0;
    const int which = data[0] % kRecordTypes;
#define OM_FUZZ_CASE(T)            \
    if (which == i++) {            \
        return readTwice<T>(in);   \
    }
    OMSYMAPI_MSG_RECORD_TYPES(OM_FUZZ_CASE)
#undef OM_FUZZ_CASE
    return 0;
}

}  // namespace codec_fuzz
