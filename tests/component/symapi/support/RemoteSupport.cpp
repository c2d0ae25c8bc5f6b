/*
 * Implements the helpers for both ends of a remote request: the record codec, a serving object
 * initialised from the client's context text, and checks on what a client leaves in its descriptor
 * and log.
 */
#include "RemoteSupport.h"

namespace accesstest {

std::unique_ptr<OMSO::VMAX::OMSOFxOMSYMAPIMsgs> NewCodec() {
    OMSO::VMAX::OMSOFxOMSYMAPIMsgs* codec = nullptr;
    EXPECT_EQ(0, OMSO::VMAX::OMSOFxOMSYMAPIMsgs::instantiate(codec, 0));
    return std::unique_ptr<OMSO::VMAX::OMSOFxOMSYMAPIMsgs>(codec);
}

int InitServing(OMSYMAPI& proxy, OMSO::HostSnapInfo& snap, OMSO::HostOSUtil& util, const std::string& sContext) {
    util.setFirstDescriptor(&snap);
    _OMSYMAPIInitParams params;
    params.pSnapInfo = &snap;
    params.pOSUtil = &util;
    params.bServingRemote = true;
    return proxy.Initialize(params, sContext.c_str());
}

void ExpectNoRemoteMetadata(const OMSO::HostSnapInfo& snap) {
    // The checks do not stop at the first hit, so each id left behind is reported.
    for (int id : {91, 61, 60}) EXPECT_FALSE(snap.metadata(id).has_value()) << "metadata " << id;
}

void ExpectNoPassword(const OMSO::LogCapture& log) {
    EXPECT_EQ(std::string::npos, AllLines(log).find(kPassword)) << AllLines(log);
}

}  // namespace accesstest
