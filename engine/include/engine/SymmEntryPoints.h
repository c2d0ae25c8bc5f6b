// The plug-in's exported entry points: plain C names beginning with symm_.
// Nothing else leaves the module (exports.map lists these names).
//
// Every batch entry point takes the host's descriptors, their count and the
// host utility object, and returns 0 when every descriptor ended in the
// operation's success status, 1 when none did (or the arguments were
// unusable), 2 when some did. No exception leaves any of them.
#pragma once

#define OMSO_SYMM_EXPORT __attribute__((visibility("default")))

namespace OMSO {
class SnapInfo;
class OMOSUtil;
}  // namespace OMSO

extern "C" {

// Writes the plug-in's version (1, 0, 0) when all three pointers are
// non-null; writes nothing otherwise.
OMSO_SYMM_EXPORT void symm_version(short* major, short* minor, short* revision);

// 0 when the host device belongs to a Symmetrix array; 1 otherwise or on bad
// arguments, with the reason in the error-text buffer (at most length - 1
// characters, terminated). The context must be non-null; the snap type is
// only logged.
OMSO_SYMM_EXPORT int symm_isSupported(const char* device, int snapType, void* context, char* errorText,
                                      short length);

OMSO_SYMM_EXPORT int symm_prepareDevices(OMSO::SnapInfo** snaps, short count, OMSO::OMOSUtil* os);
OMSO_SYMM_EXPORT int symm_prepareRemoteSnaps(OMSO::SnapInfo** snaps, short count, OMSO::OMOSUtil* os);
// Touches nothing, logs nothing, returns 0.
OMSO_SYMM_EXPORT int symm_unprepareDevices(OMSO::SnapInfo** snaps, short count, OMSO::OMOSUtil* os);
OMSO_SYMM_EXPORT int symm_preSnapDevices(OMSO::SnapInfo** snaps, short count, OMSO::OMOSUtil* os);
OMSO_SYMM_EXPORT int symm_snapDevices(OMSO::SnapInfo** snaps, short count, OMSO::OMOSUtil* os);
OMSO_SYMM_EXPORT int symm_postSnapDevices(OMSO::SnapInfo** snaps, short count, OMSO::OMOSUtil* os);
OMSO_SYMM_EXPORT int symm_createRemoteSnaps(OMSO::SnapInfo** snaps, short count, OMSO::OMOSUtil* os);
// Touches nothing, logs nothing, returns 0.
OMSO_SYMM_EXPORT int symm_isMapped(OMSO::SnapInfo** snaps, short count, OMSO::OMOSUtil* os);
OMSO_SYMM_EXPORT int symm_mapSnaps(OMSO::SnapInfo** snaps, short count, OMSO::OMOSUtil* os);
OMSO_SYMM_EXPORT int symm_unmapSnaps(OMSO::SnapInfo** snaps, short count, OMSO::OMOSUtil* os);
OMSO_SYMM_EXPORT int symm_deleteSnaps(OMSO::SnapInfo** snaps, short count, OMSO::OMOSUtil* os);
OMSO_SYMM_EXPORT int symm_deleteRemoteSnaps(OMSO::SnapInfo** snaps, short count, OMSO::OMOSUtil* os);
// 0 or 1.
OMSO_SYMM_EXPORT int symm_revertSnaps(OMSO::SnapInfo** snaps, short count, OMSO::OMOSUtil* os);
// 0, 1 or 2 by the number of snapshots that could be checked on the array.
OMSO_SYMM_EXPORT int symm_reconcileSnaps(OMSO::SnapInfo** snaps, short count, OMSO::OMOSUtil* os);
// Serves a request received from another host; 0 or 1.
OMSO_SYMM_EXPORT int symm_execSnapEngineOp(OMSO::SnapInfo** snaps, short count, OMSO::OMOSUtil* os);

}  // extern "C"
