// The remote road in the access object's component tests (the client object
// itself comes from AccessTest::InitRemoteClient): what a client leaves
// behind, and the proxy host's side of a request played in-process, the
// record read from the request, served and written back as the answer, as
// the remote-execution server does.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "AccessFixture.h"
#include "host/OMSOFx.h"
#include "records/OMSOFxOMSYMAPIMsgs.h"

namespace accesstest {

// A codec of the remote-execution records.
std::unique_ptr<OMSO::VMAX::OMSOFxOMSYMAPIMsgs> NewCodec();

// The proxy host's serving object, initialised from the client's context
// text as the remote-execution server does.
int InitServing(OMSYMAPI& proxy, OMSO::HostSnapInfo& snap, OMSO::HostOSUtil& util, const std::string& sContext);

// A client's descriptor after a request: no metadata of the remote road
// (91, 61, 60) is left on it.
void ExpectNoRemoteMetadata(const OMSO::HostSnapInfo& snap);
// No captured line holds kPassword.
void ExpectNoPassword(const OMSO::LogCapture& log);

// The proxy host's answer to a request: its record is read, handed to
// serve(Record&), and written as the answer. A request that does not read is
// a test failure and gives false (no answer).
template <class Record, class Serve>
bool AnswerRecord(const std::string& request, std::string& answer, Serve serve) {
    auto codec = NewCodec();
    Record record;
    OMSO::OMSOBuffer in(request.c_str());
    if (codec->deserialize(in, record) != 0) {
        ADD_FAILURE() << "the request does not read: " << request;
        return false;
    }
    serve(record);
    OMSO::OMSOBuffer name, out;
    EXPECT_EQ(0, codec->serialize(record, name, out));
    answer = out.getBufferString();
    return true;
}

}  // namespace accesstest
