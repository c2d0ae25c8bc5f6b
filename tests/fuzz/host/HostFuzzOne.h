// One fuzz input: the first byte picks the reader, the rest is its input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "JobFile.h"
#include "host/LuUtils.h"
#include "host/OMSOFx.h"
#include "host/OmProcess.h"

namespace host_fuzz {

inline void readValues(const std::string& text) {
    OMSO::OMSOFx fx;
    OMSO::OMSOBuffer in(text.c_str());
    bool b = false;
    std::int32_t i = 0;
    std::uint32_t u = 0;
    unsigned long l = 0;
    std::string s;
    // Read until nothing moves, alternating types and keys, as a reader out
    // of step with its writer would.
    for (int round = 0; round < 64 && in.getReadOffset() < in.getLength(); ++round) {
        std::size_t before = in.getReadOffset();
        fx.readBool("b", in, b);
        fx.readInt32("n", in, i);
        fx.readUInt32("u", in, u);
        fx.readUInt64("e", in, l);
        fx.readString("s", in, s);
        if (in.getReadOffset() == before) in.setReadOffset(before + 1);  // skip a byte, like a tag skip
    }
}

inline void fuzzOne(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return;
    std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 4) {
        case 0:
            readValues(text);
            break;
        case 1: {
            std::vector<std::string> v;
            std::list<std::string> l;
            CLuString(text).Tokenize(v, '"', '"', '\\', ',', false);
            CLuString(text).Tokenize(l, '\'', '\'', '\0', ';', true);
            break;
        }
        case 2: {
            std::vector<std::string> args;
            OmProcess::splitCommand(text, args);
            break;
        }
        default:
            try {
                snaphost::parseJob(text, "fuzz.json");
            } catch (const snaphost::JobError&) {
            }
            break;
    }
}

}  // namespace host_fuzz
