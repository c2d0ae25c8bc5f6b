// A stand-in plug-in for the host services of snaphost, until the real
// entry points land:
//   - symm_prepareDevices / symm_deleteSnaps end each descriptor with the
//     status and identifier its snap configuration names ("TEST_STATUS",
//     "TEST_ID"), prepare registering the identifier's target with the snap
//     service for the job, as the prepare workflow does;
//   - symm_snapDevices is a remote-road caller: it puts "TEST_CONTEXT",
//     "TEST_TYPE" and metadata 70 (the request) into metadata 91, 61 and 60,
//     asks the host to run it on the proxy "TEST_PROXY", and keeps what
//     comes back in metadata 71 (answer) and 72 (this process's id);
//   - symm_execSnapEngineOp is a test server: it answers with its process
//     id, the request type, a checksum of the context, the proxy's job id,
//     SYMAPI_HOME_DIR and array information, and the request itself; requests
//     beginning with CRASH, HANG:<pid file> or BIG:<bytes> crash, hang (after
//     starting a child that would outlive it) or answer that many bytes.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ContextChecksum.h"
#include "host/OMPlatformInfo.h"
#include "host/SnapInfo.h"
#include "host/SnapService.h"

namespace {

std::string configText(OMSO::SnapInfo* s, const char* name) {
    char buf[4096] = {0};
    int len = sizeof buf - 1;
    s->getSnapConfigString(name, buf, &len);
    return buf;
}

int configInt(OMSO::SnapInfo* s, const char* name, int dflt) {
    int v = -1;
    return s->getSnapConfigInt(name, &v) == 0 ? v : dflt;
}

bool metadata(OMSO::SnapInfo* s, int id, std::string& out) {
    unsigned int size = 0;
    if (s->getMetadataBlob(id, nullptr, &size) != 0) return false;
    std::string buf(static_cast<std::size_t>(size) + 1, '\0');
    unsigned int len = size;
    if (s->getMetadataBlob(id, &buf[0], &len) != 0) return false;
    buf.resize(len);
    out.swap(buf);
    return true;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void symm_version(short* a, short* b, short* c) {
    if (a && b && c) {
        *a = 0;
        *b = 0;
        *c = 19;
    }
}

__attribute__((visibility("default"))) int symm_prepareDevices(OMSO::SnapInfo** snaps, short count,
                                                               OMSO::OMOSUtil* os) {
    if (!snaps || count <= 0 || !snaps[0] || !os) return 1;
    int ok = 0;
    for (short i = 0; i < count; ++i) {
        OMSO::SnapInfo* s = snaps[i];
        std::string id = configText(s, "TEST_ID");
        int status = configInt(s, "TEST_STATUS", 1);
        if (!id.empty()) {
            s->setMetadata(0, id.c_str());
            // "<array>-<source>-<target>": reserve the target for this job.
            auto d1 = id.find('-'), d2 = id.rfind('-');
            if (d1 != std::string::npos && d2 != d1) {
                SMActiveSnapInfo e;
                e.setSMSnapId(s->getSMSnapId());
                e.setArrayName(id.substr(0, d1));
                e.setSourceDevice(id.substr(d1 + 1, d2 - d1 - 1));
                e.setTargetDevice(id.substr(d2 + 1));
                SMActiveSnapInfoMsg msg;
                msg.setActiveSnapInfoList({e});
                msg.setOpType(SM_ACTIVE_SNAP_LIST);
                OMMMSnapAPI api(2);
                if (!api.activeSnapOperation(os->getJobId(), SM_ACTIVE_SNAP_REGISTER, msg) ||
                    msg.getActiveSnapInfoList().at(0).getStatus() != 1)
                    status = 2;
            }
        }
        s->setSnapStatus(status);
        if (status == 1) ++ok;
    }
    return ok == count ? 0 : ok == 0 ? 1 : 2;
}

__attribute__((visibility("default"))) int symm_deleteSnaps(OMSO::SnapInfo** snaps, short count, OMSO::OMOSUtil*) {
    if (!snaps || count <= 0 || !snaps[0]) return 1;
    int ok = 0;
    for (short i = 0; i < count; ++i) {
        int status = configInt(snaps[i], "TEST_STATUS", 20);
        snaps[i]->setSnapStatus(status);
        if (status == 20) ++ok;
    }
    return ok == count ? 0 : ok == 0 ? 1 : 2;
}

__attribute__((visibility("default"))) int symm_snapDevices(OMSO::SnapInfo** snaps, short count, OMSO::OMOSUtil* os) {
    if (!snaps || count <= 0 || !snaps[0] || !os) return 1;
    OMSO::SnapInfo* s = snaps[0];
    std::string request;
    metadata(s, 70, request);
    s->setMetadata(91, configText(s, "TEST_CONTEXT").c_str());
    s->setMetadata(61, configText(s, "TEST_TYPE").c_str());
    s->setMetadataBlob(60, request.c_str());
    bool ok = os->runRemoteOperation(configText(s, "TEST_PROXY").c_str());
    std::string answer;
    metadata(s, 60, answer);
    s->setMetadataBlob(71, answer.c_str());
    s->setMetadata(72, std::to_string(::getpid()).c_str());
    s->setMetadata(91, nullptr);
    s->setMetadata(61, nullptr);
    s->setMetadata(60, nullptr);
    s->setSnapStatus(ok ? 5 : 6);
    return ok ? 0 : 1;
}

__attribute__((visibility("default"))) int symm_execSnapEngineOp(OMSO::SnapInfo** snaps, short count,
                                                                 OMSO::OMOSUtil* os) {
    if (!snaps || count <= 0 || !snaps[0] || !os) return 1;
    OMSO::SnapInfo* s = snaps[0];
    std::string context, type, request;
    if (!metadata(s, 91, context) || !metadata(s, 61, type) || !metadata(s, 60, request)) return 1;
    if (request.rfind("CRASH", 0) == 0) std::abort();
    if (request.rfind("FAIL", 0) == 0) return 1;
    if (request.rfind("HANG:", 0) == 0) {
        pid_t child = ::fork();
        if (child == 0) {
            for (;;) ::pause();
        }
        if (FILE* f = std::fopen(request.substr(5).c_str(), "w")) {
            std::fprintf(f, "%d\n", static_cast<int>(child));
            std::fclose(f);
        }
        for (;;) ::pause();
    }
    if (request.rfind("BIG:", 0) == 0) {
        std::string big(std::strtoul(request.c_str() + 4, nullptr, 10), 'b');
        s->setMetadataBlob(60, big.c_str());
        return 0;
    }
    char info[4096] = {0};
    short infoLen = sizeof info;
    s->getArrayInfoText(info, &infoLen);
    std::string home;
    OMPlatformInfo().getString("EventManager", "SYMAPI_HOME_DIR", home);
    std::string answer = "pid=" + std::to_string(::getpid()) + "\ntype=" + type + "\ncontext=" + contextChecksum(context) +
                         "\njob=" + std::to_string(os->getJobId()) + "\nhome=" + home + "\narray=" + info +
                         "\nrequest=" + request;
    s->setMetadataBlob(60, answer.c_str());
    s->log(1, "test_server", "Served request type [%s] of %zu bytes", type.c_str(), request.size());
    return 0;
}

}  // extern "C"
