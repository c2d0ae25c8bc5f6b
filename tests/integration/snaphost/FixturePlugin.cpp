// A stand-in plug-in with a few batch entry points, for testing the host
// program itself: it writes and reads metadata, statuses and log lines.
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "host/SnapInfo.h"

extern "C" {

__attribute__((visibility("default"))) void symm_version(short* a, short* b, short* c) {
    if (a && b && c) {
        *a = 9;
        *b = 8;
        *c = 7;
    }
}

// Gives every snapshot an identifier (metadata 0) unless it has one, and
// counts the runs in metadata 7.
__attribute__((visibility("default"))) int symm_prepareDevices(OMSO::SnapInfo** snaps, short count,
                                                               OMSO::OMOSUtil* os) {
    if (!snaps || count <= 0 || !snaps[0]) return 1;
    snaps[0]->log(1, "fixture_prepare", "Beginning %s job %d", "fixture_prepare", os ? os->getJobId() : -1);
    for (short i = 0; i < count; ++i) {
        OMSO::SnapInfo* s = snaps[i];
        char buf[1024] = {0};
        short len = sizeof buf;
        if (s->getMetadata(0, buf, &len) != 0) {
            char name[256] = {0};
            short nlen = sizeof name;
            s->getSnapName(name, &nlen);
            std::string id = std::string("ID-") + name;
            s->setMetadata(0, id.c_str());
        }
        char runs[16] = {0};
        short rlen = sizeof runs;
        int n = s->getMetadata(7, runs, &rlen) == 0 ? std::atoi(runs) : 0;
        std::snprintf(runs, sizeof runs, "%d", n + 1);
        s->setMetadataBlob(7, runs);
        s->setMetadata(60, "multi\nline=text\\");
        s->setSnapStatus(1);
        s->addSnapFlags(1);
        s->setSnapError(0, "");
    }
    return 0;
}

// Succeeds for snapshots that carry an identifier.
__attribute__((visibility("default"))) int symm_snapDevices(OMSO::SnapInfo** snaps, short count, OMSO::OMOSUtil*) {
    if (!snaps || count <= 0 || !snaps[0]) return 1;
    int ok = 0;
    for (short i = 0; i < count; ++i) {
        char buf[1024] = {0};
        short len = sizeof buf;
        if (snaps[i]->getMetadata(0, buf, &len) == 0) {
            snaps[i]->setSnapStatus(5);
            snaps[i]->setSnapError(0, "");
            ++ok;
        } else {
            snaps[i]->setSnapStatus(6);
            snaps[i]->setSnapError(62033, "Failed to get unique identifier metadata");
        }
    }
    return ok == count ? 0 : ok == 0 ? 1 : 2;
}

__attribute__((visibility("default"))) int symm_deleteSnaps(OMSO::SnapInfo**, short, OMSO::OMOSUtil*) {
    throw std::runtime_error("fixture failure");
}

}  // extern "C"
