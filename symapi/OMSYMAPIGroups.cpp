// OMSYMAPI: VMAX storage, port and initiator groups and masking views.
//
// Readers turn the library's group and view chains into the engine's records;
// narrow forms call them with one filter; changers create and delete groups
// and views and add or remove one member; composites create a group and add
// its first member. Group methods log no "Start SYMAPI"/"End SYMAPI" lines:
// a failure is reported as "<name> failed with error code [<code>]".
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "OMSYMAPI.h"
#include "OMSYMAPIFunctions.h"
#include "OMSYMAPIRecordText.h"
#include "OMSYMAPIChain.h"
#include "OMSYMAPISessionController.h"
#include "OMSYMAPIUtils.h"

namespace {

// Version word of the member lists, filters and the view-create record.
const std::int32_t kRecordVersion = 0x65;
// Initiator kind of a WWN.
const std::int32_t kInitiatorKindWWN = 1;
// Version argument of the group readers.
const int kReaderVersion = 1;
// Array ids travel in a zeroed 64-byte buffer.
const std::size_t kArrayIdBufferSize = 64;

const char* const kSGGetTag = "OMSYMAPI::StorageGroupInfoGet";
const char* const kPGGetTag = "OMSYMAPI::PortGroupInfoGet";
const char* const kIGGetTag = "OMSYMAPI::InitGroupInfoGet";
const char* const kMVGetTag = "OMSYMAPI::MaskViewInfoGet";
const char* const kIGDevGetTag = "OMSYMAPI::InitGroupDevGet";

// The array id in its zeroed buffer; false (with a line) for an id that does
// not fit with its terminator.
bool CopyArrayId(OMSYMAPI& api, const char* szTag, const std::string& sId, char (&buffer)[kArrayIdBufferSize]) {
    // Zeroing the whole buffer supplies the terminator, so the copy below can leave it out. An id
    // of 63 characters fits; one of 64 is refused because no byte would be left for the end.
    std::memset(buffer, 0, sizeof(buffer));
    if (sId.size() >= sizeof(buffer)) {
        api.Log(2, szTag, "Symmetrix ID [%.64s...] is too long (%zu characters)", sId.c_str(), sId.size());
        return false;
    }
    std::memcpy(buffer, sId.data(), sId.size());
    return true;
}

// Chooses the array for the storage group, initiator group and masking view readers: the remote
// one while bUseSRDF is set. The port group reader and the changers take sSymmId directly.
const std::string& ReadArrayId(const OMSYMAPI& api) {
    return api.m_context.bUseSRDF ? api.m_context.sRemoteSymmId : api.m_context.sSymmId;
}

// Building a std::string from a null pointer is undefined, so optional texts from the library pass
// through here.
std::string TextOrEmpty(const char* sz) { return sz != nullptr ? std::string(sz) : std::string(); }

// The names of a counted array, read only when its count is above 0 and the
// array is present; null entries are skipped.
template <class F>
void ForEachName(const symapi_name_array_t& names, F f) {
    // The sign is tested before the cast below, because a negative count would turn into a huge
    // unsigned one.
    if (names.count <= 0 || names.names == nullptr) {
        return;
    }
    // A count above kMaxChainEntries is cut without a log line, unlike a chain that does not end,
    // which makes the reader fail.
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(names.count), kMaxChainEntries);
    for (std::size_t i = 0; i < n; ++i) {
        if (names.names[i] != nullptr) {
            f(std::string(names.names[i]));
        }
    }
}

// Keeps the order of first appearance and compares exactly, so names differing in case are both
// kept.
void AppendUnique(std::vector<std::string>& list, const std::string& s) {
    if (std::find(list.begin(), list.end(), s) == list.end()) {
        list.push_back(s);
    }
}

// Copies each initiator into strings of its own, so the records do not depend on the library's
// memory. When the walk answers false, out may already hold entries; the readers then discard the
// whole record.
bool ReadInitiators(const symapi_ig_initiator_t* pFirst, std::vector<_OMSYMAPIInitiators>& out) {
    return WalkChain(pFirst, [&](const symapi_ig_initiator_t& e) {
        _OMSYMAPIInitiators init;
        init.nInitiatorKind = e.kind;
        init.sInitiatorWWN = WWNToString(e.wwn);
        init.sAliasNodeName = TextOrEmpty(e.alias_node);
        init.sAliasPortName = TextOrEmpty(e.alias_port);
        init.nFlags = e.flags;
        init.sHostName = OMSYMAPIFixedText(e.text1);
        init.sIscsiName = OMSYMAPIFixedText(e.text2);
        init.sIpAddress = OMSYMAPIFixedText(e.text3);
        out.push_back(init);
    });
}

// 8 WWN bytes of a WWN text (zero-filled when the text gives fewer).
void FillWWN(const std::string& sWWN, std::uint8_t (&wwn)[SYMAPI_WWN_LEN]) {
    std::memset(wwn, 0, sizeof(wwn));
    // The bytes copied are limited by both lengths: a text giving 4 bytes leaves the last 4 zero,
    // and one giving 10 loses the last 2.
    const std::string sBytes = StringToWWN(sWWN);
    std::memcpy(wwn, sBytes.data(), std::min(sBytes.size(), sizeof(wwn)));
}

template <class T>
void AppendAll(std::vector<T>& to, std::vector<T>& from) {
    // Moves the elements rather than copying them; the source keeps its size but its elements are
    // spent, so it must not be read afterwards.
    to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

}  // namespace

// ---------------------------------------------------------------------------
// Readers
// ---------------------------------------------------------------------------

OMSYMAPIERROR OMSYMAPI::StorageGroupInfoGet(const char* szSGName, const char* szDevName,
                                            std::vector<_OMSYMAPIStorGrpInfo>& sgList) {
    // The read guard is taken before the session is checked and lasts to the end of the method, so
    // the library's chain is also walked under it.
    OMSYMAPISessionController guard(OMSYMAPI_SESSION_READ, this);
    const OMSYMAPIERROR eReady = CheckSymapiSession(kSGGetTag);
    if (eReady != OMSYMAPI_SUCCESS) {
        return eReady;
    }
    char szId[kArrayIdBufferSize];
    if (!CopyArrayId(*this, kSGGetTag, ReadArrayId(*this), szId)) {
        return OMSYMAPI_FAILURE;
    }
    symapi_stor_grp_t* pList = nullptr;
    // A null name or device means no filter on it, so with both null the library is asked for all
    // groups. The last call's code is kept in m_nSymAPIErrCode for the caller.
    const int nCode = m_pFunctionSet->SymStorGrpGet(GetSessionHandle(), kReaderVersion, szId, szSGName, szDevName,
                                                    nullptr, &pList, nullptr);
    m_nSymAPIErrCode = nCode;
    // Finding nothing counts as an empty result: the caller gets success, an untouched list and
    // code 0. The device code is accepted solely when a device was asked for; without that filter
    // it falls through to the failure branch. The call is forgotten so that a later failing step
    // does not name it as its cause.
    if (nCode == SYMAPI_C_STORGRP_NOT_FOUND || (nCode == SYMAPI_C_STORGRP_DEV_NOT_FOUND && szDevName != nullptr)) {
        ForgetSymapiCallFailure();  // an answer taken as expected
        m_nSymAPIErrCode = 0;
        return OMSYMAPI_SUCCESS;
    }
    if (nCode != 0) {
        Log(2, kSGGetTag, "SymStorGrpGet failed with error code [%d]", nCode);
        return OMSYMAPI_SYMAPI_FAILURE;
    }
    // Collected apart from sgList, so a chain that fails halfway leaves the caller's list as it
    // was. On success the groups are appended and earlier contents stay.
    std::vector<_OMSYMAPIStorGrpInfo> found;
    const bool bEnded = WalkChain(pList, [&](const symapi_stor_grp_t& e) {
        _OMSYMAPIStorGrpInfo sg;
        sg.sSGName = TextOrEmpty(e.name);
        ForEachName(e.devices, [&](const std::string& s) { sg.devList.push_back(s); });
        ForEachName(e.views, [&](const std::string& s) { sg.maskViewList.push_back(s); });
        // These two are the library's own counts, not the sizes of the lists above; they can
        // differ, since null names are skipped and very long arrays are cut.
        sg.nNumDevs = e.num_devices;
        sg.nNumMaskViews = e.num_views;
        sg.sLastUpdateTime = OMSYMAPIFixedText(e.text);
        found.push_back(std::move(sg));
    });
    // The library call itself succeeded here, so m_nSymAPIErrCode stays 0 and the answer is
    // OMSYMAPI_FAILURE rather than OMSYMAPI_SYMAPI_FAILURE.
    if (!bEnded) {
        Log(2, kSGGetTag, kEndlessChainLine, "SymStorGrpGet", kMaxChainEntries);
        return OMSYMAPI_FAILURE;
    }
    AppendAll(sgList, found);
    return OMSYMAPI_SUCCESS;
}

OMSYMAPIERROR OMSYMAPI::PortGroupInfoGet(const char* szPGName, symapi_portgrp_get_t* pFilter,
                                         std::vector<_OMSYMAPIPortGroupInfo>& pgList) {
    OMSYMAPISessionController guard(OMSYMAPI_SESSION_READ, this);
    const OMSYMAPIERROR eReady = CheckSymapiSession(kPGGetTag);
    if (eReady != OMSYMAPI_SUCCESS) {
        return eReady;
    }
    char szId[kArrayIdBufferSize];
    // Port groups are read from sSymmId even while bUseSRDF is set, so ReadArrayId must not be
    // assumed for this reader.
    if (!CopyArrayId(*this, kPGGetTag, m_context.sSymmId, szId)) {
        return OMSYMAPI_FAILURE;
    }
    symapi_port_grp_t* pList = nullptr;
    const int nCode = m_pFunctionSet->SymPortGrpGet(GetSessionHandle(), kReaderVersion, szId, szPGName, pFilter,
                                                    nullptr, &pList, nullptr);
    m_nSymAPIErrCode = nCode;
    // The port code counts as an empty result when a port filter was given; without one it is
    // reported as a failure.
    if (nCode == SYMAPI_C_PORTGRP_NOT_FOUND || (nCode == SYMAPI_C_PORTGRP_PORT_NOT_FOUND && pFilter != nullptr)) {
        ForgetSymapiCallFailure();  // an answer taken as expected
        m_nSymAPIErrCode = 0;
        return OMSYMAPI_SUCCESS;
    }
    if (nCode != 0) {
        Log(2, kPGGetTag, "PortGroupInfoGet failed with error code [%d]", nCode);
        return OMSYMAPI_SYMAPI_FAILURE;
    }
    std::vector<_OMSYMAPIPortGroupInfo> found;
    // Lives outside the walk because one flag covers the port chains of every group: a single
    // chain that does not end makes the whole read fail.
    bool bPortsEnded = true;
    const bool bEnded = WalkChain(pList, [&](const symapi_port_grp_t& p) {
        _OMSYMAPIPortGroupInfo pg;
        pg.sPGName = TextOrEmpty(p.name);
        pg.nNumPorts = p.num_ports;
        pg.sLastUpdateTime = OMSYMAPIFixedText(p.text);
        // The walk stands to the left of && on purpose. With the flag first, one bad chain would
        // stop the later groups' ports from being read, and with a plain assignment a good chain
        // would hide an earlier bad one.
        bPortsEnded = WalkChain(p.ports, [&](const symapi_pg_port_t& e) {
            _OMSYMAPIDirPortInfo dirPort;
            dirPort.uiDirNo = static_cast<std::uint32_t>(e.director);
            dirPort.uiPortNo = static_cast<std::uint32_t>(e.port);
            dirPort.dirType = static_cast<symapi_dir_type_t>(e.dir_type);
            // A port is the same when director, port number and type all match. A repeated one is
            // listed once, while nNumPorts keeps the library's count, so the list may be shorter.
            const bool bKnown = std::any_of(pg.dirPortList.begin(), pg.dirPortList.end(), [&](const auto& d) {
                return d.uiDirNo == dirPort.uiDirNo && d.uiPortNo == dirPort.uiPortNo && d.dirType == dirPort.dirType;
            });
            if (!bKnown) {
                pg.dirPortList.push_back(dirPort);
            }
        }) && bPortsEnded;
        // A view reported twice for a group is kept once, at its first position.
        ForEachName(p.views, [&](const std::string& s) { AppendUnique(pg.maskViewList, s); });
        found.push_back(std::move(pg));
    });
    if (!bEnded || !bPortsEnded) {
        Log(2, kPGGetTag, kEndlessChainLine, "SymPortGrpGet", kMaxChainEntries);
        return OMSYMAPI_FAILURE;
    }
    AppendAll(pgList, found);
    return OMSYMAPI_SUCCESS;
}

OMSYMAPIERROR OMSYMAPI::InitGroupInfoGet(const char* szIGName, symapi_initgrp_get_t* pFilter,
                                         std::vector<_OMSYMAPIInitGroupInfo>& igList) {
    OMSYMAPISessionController guard(OMSYMAPI_SESSION_READ, this);
    const OMSYMAPIERROR eReady = CheckSymapiSession(kIGGetTag);
    if (eReady != OMSYMAPI_SUCCESS) {
        return eReady;
    }
    char szId[kArrayIdBufferSize];
    if (!CopyArrayId(*this, kIGGetTag, ReadArrayId(*this), szId)) {
        return OMSYMAPI_FAILURE;
    }
    symapi_init_grp_t* pList = nullptr;
    const int nCode = m_pFunctionSet->SymInitGrpGet(GetSessionHandle(), kReaderVersion, szId, szIGName, pFilter,
                                                    nullptr, &pList, nullptr);
    m_nSymAPIErrCode = nCode;
    // As with the other readers, a missing group is an empty answer; a missing initiator is one
    // too, provided the caller filtered by initiator.
    if (nCode == SYMAPI_C_INITGRP_NOT_FOUND || (nCode == SYMAPI_C_INITGRP_ID_NOT_FOUND && pFilter != nullptr)) {
        ForgetSymapiCallFailure();  // an answer taken as expected
        m_nSymAPIErrCode = 0;
        return OMSYMAPI_SUCCESS;
    }
    if (nCode != 0) {
        Log(2, kIGGetTag, "SymInitGrpGet failed with error code [%d]", nCode);
        return OMSYMAPI_SYMAPI_FAILURE;
    }
    std::vector<_OMSYMAPIInitGroupInfo> found;
    bool bInitiatorsEnded = true;
    const bool bEnded = WalkChain(pList, [&](const symapi_init_grp_t& p) {
        _OMSYMAPIInitGroupInfo ig;
        ig.sIGName = TextOrEmpty(p.name);
        ig.nFlags = p.num_initiators;
        ig.sLastUpdateTime = OMSYMAPIFixedText(p.text);
        // The chain is read first and the flag joined after it, so one endless initiator chain is
        // remembered while the remaining groups are still read.
        bInitiatorsEnded = ReadInitiators(p.initiators, ig.initiatorList) && bInitiatorsEnded;
        // The first array is taken as it comes and the second adds the names not yet present: A, B
        // followed by B, C gives A, B, C. Swapping the two lines would change the order and let
        // repeats through.
        ForEachName(p.views, [&](const std::string& s) { ig.maskViewList.push_back(s); });
        ForEachName(p.views2, [&](const std::string& s) { AppendUnique(ig.maskViewList, s); });
        found.push_back(std::move(ig));
    });
    if (!bEnded || !bInitiatorsEnded) {
        Log(2, kIGGetTag, kEndlessChainLine, "SymInitGrpGet", kMaxChainEntries);
        return OMSYMAPI_FAILURE;
    }
    AppendAll(igList, found);
    return OMSYMAPI_SUCCESS;
}

OMSYMAPIERROR OMSYMAPI::MaskViewInfoGet(const char* szMVName, const char* szIGName,
                                        std::vector<_OMSYMAPIMaskViewInfo>& mvList) {
    OMSYMAPISessionController guard(OMSYMAPI_SESSION_READ, this);
    const OMSYMAPIERROR eReady = CheckSymapiSession(kMVGetTag);
    if (eReady != OMSYMAPI_SUCCESS) {
        return eReady;
    }
    char szId[kArrayIdBufferSize];
    if (!CopyArrayId(*this, kMVGetTag, ReadArrayId(*this), szId)) {
        return OMSYMAPI_FAILURE;
    }
    symapi_mask_view_t* pList = nullptr;
    // Both filters go to the library as given. The narrow forms set one at most, but a direct
    // caller may pass a view name and an initiator group together.
    const int nCode = m_pFunctionSet->SymDevMaskViewGet(GetSessionHandle(), kReaderVersion, szId, szMVName, szIGName,
                                                        nullptr, &pList, nullptr);
    m_nSymAPIErrCode = nCode;
    // One code stands for no match here whichever filter was used, so no test of the arguments is
    // needed.
    if (nCode == SYMAPI_C_MASKVIEW_NOT_FOUND) {
        ForgetSymapiCallFailure();  // an answer taken as expected
        m_nSymAPIErrCode = 0;
        return OMSYMAPI_SUCCESS;
    }
    if (nCode != 0) {
        Log(2, kMVGetTag, "SymDevMaskViewGet failed with error code [%d]", nCode);
        return OMSYMAPI_SYMAPI_FAILURE;
    }
    std::vector<_OMSYMAPIMaskViewInfo> found;
    bool bInnerEnded = true;
    const bool bEnded = WalkChain(pList, [&](const symapi_mask_view_t& p) {
        _OMSYMAPIMaskViewInfo mv;
        mv.sMVName = TextOrEmpty(p.view_name);
        mv.sIGName = TextOrEmpty(p.ig_name);
        mv.sPGName = TextOrEmpty(p.pg_name);
        mv.sSGName = TextOrEmpty(p.sg_name);
        mv.sLastUpdateTime = OMSYMAPIFixedText(p.text);
        // Two inner chains, initiators and names, share one flag. Each is walked before the flag
        // is consulted, so a fault in the first does not skip the second, and either makes the
        // read fail after the walk.
        bInnerEnded = ReadInitiators(p.initiators, mv.initiatorList) && bInnerEnded;
        bInnerEnded = WalkChain(p.names, [&](const symapi_name_entry_t& e) {
                          mv.nameList.push_back(OMSYMAPIFixedText(e.name));
                      }) && bInnerEnded;
        found.push_back(std::move(mv));
    });
    if (!bEnded || !bInnerEnded) {
        Log(2, kMVGetTag, kEndlessChainLine, "SymDevMaskViewGet", kMaxChainEntries);
        return OMSYMAPI_FAILURE;
    }
    AppendAll(mvList, found);
    return OMSYMAPI_SUCCESS;
}

// Hands the library's own device list to the caller through ppDevList instead of copying it into
// engine records, so the caller works with the library's structure directly.
OMSYMAPIERROR OMSYMAPI::InitGroupDevGet(const std::string& sIGName, symapi_initgrp_devlist_t** ppDevList) {
    OMSYMAPISessionController guard(OMSYMAPI_SESSION_READ, this);
    const OMSYMAPIERROR eReady = CheckSymapiSession(kIGDevGetTag);
    if (eReady != OMSYMAPI_SUCCESS) {
        return eReady;
    }
    // Passes null where the other readers pass the array id, so neither sSymmId nor the remote id
    // plays a part in this call.
    const int nCode = m_pFunctionSet->SymInitGrpDevGet(GetSessionHandle(), kReaderVersion, nullptr, sIGName.c_str(),
                                                       nullptr, ppDevList, nullptr);
    m_nSymAPIErrCode = nCode;
    // No code is taken as an empty answer here: an unknown group is a failure, its code stays in
    // m_nSymAPIErrCode and the call remains noted.
    if (nCode != 0) {
        Log(2, kIGDevGetTag, "SymInitGrpDevGet failed with error code [%d]", nCode);
        return OMSYMAPI_SYMAPI_FAILURE;
    }
    return OMSYMAPI_SUCCESS;
}

// ---------------------------------------------------------------------------
// Narrow forms: an empty text asks with no filter at all
// ---------------------------------------------------------------------------

namespace {
// The pointer borrows from s and is valid while s lives and is unchanged; the narrow forms pass it
// straight on, so their parameter outlasts the call. An empty text becomes null, which widens the
// request instead of matching nothing.
const char* NameOrNone(const std::string& s) { return s.empty() ? nullptr : s.c_str(); }
}  // namespace

// With an empty name this equals StorageGroupInfoAll. A caller that expects at most one group must
// rule out the empty name first.
OMSYMAPIERROR OMSYMAPI::StorageGroupInfoByName(const std::string& sSGName, std::vector<_OMSYMAPIStorGrpInfo>& sgList) {
    return StorageGroupInfoGet(NameOrNone(sSGName), nullptr, sgList);
}

OMSYMAPIERROR OMSYMAPI::StorageGroupInfoByDevice(const std::string& sDevName,
                                                 std::vector<_OMSYMAPIStorGrpInfo>& sgList) {
    // A device name that is not empty also turns on the reader's special case, in which a device
    // found in no group gives success and adds nothing.
    return StorageGroupInfoGet(nullptr, NameOrNone(sDevName), sgList);
}

OMSYMAPIERROR OMSYMAPI::StorageGroupInfoAll(std::vector<_OMSYMAPIStorGrpInfo>& sgList) {
    return StorageGroupInfoGet(nullptr, nullptr, sgList);
}

OMSYMAPIERROR OMSYMAPI::PortGroupInfoByName(const std::string& sPGName, std::vector<_OMSYMAPIPortGroupInfo>& pgList) {
    return PortGroupInfoGet(NameOrNone(sPGName), nullptr, pgList);
}

OMSYMAPIERROR OMSYMAPI::PortGroupInfoByPort(_OMSYMAPIDirPortInfo dirPort, std::vector<_OMSYMAPIPortGroupInfo>& pgList) {
    // Zeroed before the fields are set, so members not named here reach the library as 0 and not
    // as stack contents. The direction type in dirPort is not passed on: the request goes by
    // director and port number alone.
    symapi_portgrp_get_t filter;
    std::memset(&filter, 0, sizeof(filter));
    filter.version = kRecordVersion;
    filter.director = static_cast<std::int32_t>(dirPort.uiDirNo);
    filter.port = static_cast<std::int32_t>(dirPort.uiPortNo);
    // The filter lives on this stack frame, which is enough because the reader uses it during the
    // call and does not keep it.
    return PortGroupInfoGet(nullptr, &filter, pgList);
}

OMSYMAPIERROR OMSYMAPI::PortGroupInfoAll(std::vector<_OMSYMAPIPortGroupInfo>& pgList) {
    return PortGroupInfoGet(nullptr, nullptr, pgList);
}

OMSYMAPIERROR OMSYMAPI::InitGroupInfoByName(const std::string& sIGName, std::vector<_OMSYMAPIInitGroupInfo>& igList) {
    return InitGroupInfoGet(NameOrNone(sIGName), nullptr, igList);
}

OMSYMAPIERROR OMSYMAPI::InitGroupInfoByWWN(const std::string& sWWN, std::vector<_OMSYMAPIInitGroupInfo>& igList) {
    // The empty case must leave before the filter is built. A filter record with no WWN in it
    // would still be a filter, not a request for all groups, and would also change how the reader
    // treats a missing initiator.
    if (sWWN.empty()) {
        return InitGroupInfoGet(nullptr, nullptr, igList);
    }
    symapi_initgrp_get_t filter;
    std::memset(&filter, 0, sizeof(filter));
    filter.version = kRecordVersion;
    // The kind tells the library how to read the entry; the WWN bytes come from FillWWN, which
    // pads a short text with zeros.
    filter.kind = kInitiatorKindWWN;
    FillWWN(sWWN, filter.wwn);
    return InitGroupInfoGet(nullptr, &filter, igList);
}

OMSYMAPIERROR OMSYMAPI::InitGroupInfoAll(std::vector<_OMSYMAPIInitGroupInfo>& igList) {
    return InitGroupInfoGet(nullptr, nullptr, igList);
}

OMSYMAPIERROR OMSYMAPI::MaskViewInfoByName(const std::string& sMVName, std::vector<_OMSYMAPIMaskViewInfo>& mvList) {
    return MaskViewInfoGet(NameOrNone(sMVName), nullptr, mvList);
}

OMSYMAPIERROR OMSYMAPI::MaskViewInfoByInitGrp(const std::string& sIGName, std::vector<_OMSYMAPIMaskViewInfo>& mvList) {
    // Here the name selects views by their initiator group, so several views may be appended for
    // one name.
    return MaskViewInfoGet(nullptr, NameOrNone(sIGName), mvList);
}

OMSYMAPIERROR OMSYMAPI::MaskViewInfoAll(std::vector<_OMSYMAPIMaskViewInfo>& mvList) {
    return MaskViewInfoGet(nullptr, nullptr, mvList);
}

// ---------------------------------------------------------------------------
// Changers: always on sSymmId, no start and end lines, nothing logged on
// success; a failure keeps the library's code and answers 2
// ---------------------------------------------------------------------------

namespace {

// Opens nothing itself: the caller holds the write guard. Checks the session,
// copies sSymmId and makes the one call; szFunction names the failure line.
template <class Call>
OMSYMAPIERROR RunChanger(OMSYMAPI& api, const char* szTag, const char* szFunction, Call call) {
    // The session check comes first because call uses the session handle. If it or the id copy
    // fails, call is not run and m_nSymAPIErrCode is not set here, so a caller should look at the
    // returned value before the code.
    const OMSYMAPIERROR eReady = api.CheckSymapiSession(szTag);
    if (eReady != OMSYMAPI_SUCCESS) {
        return eReady;
    }
    char szId[kArrayIdBufferSize];
    // Changes go to sSymmId whatever bUseSRDF says, so a group read from the remote array is not
    // the one a changer touches.
    if (!CopyArrayId(api, szTag, api.m_context.sSymmId, szId)) {
        return OMSYMAPI_FAILURE;
    }
    const int nCode = call(static_cast<const char*>(szId));
    // Stored on success as well, so the 0 replaces the code of an earlier failure.
    api.m_nSymAPIErrCode = nCode;
    // No code is excused and none is forgotten: deleting a group the library does not know is a
    // failure here, while a reader asking for it answers success.
    if (nCode != 0) {
        api.Log(2, szTag, "%s failed with error code [%d]", szFunction, nCode);
        return OMSYMAPI_SYMAPI_FAILURE;
    }
    return OMSYMAPI_SUCCESS;
}

// A one-entry member list of one port.
struct PortMemberList {
    // header.first points at entry inside the same object. A copy would keep pointing at the first
    // object's entry, which is why copying is deleted, and the list must stay alive until the
    // library call has returned.
    symapi_port_entry_t entry;
    symapi_member_list_t header;
    PortMemberList(std::uint32_t uiDirNo, std::uint32_t uiPortNo) {
        // Both records are cleared first, so fields not set below go to the library as 0.
        std::memset(&entry, 0, sizeof(entry));
        std::memset(&header, 0, sizeof(header));
        entry.director = static_cast<std::int32_t>(uiDirNo);
        entry.port = static_cast<std::int32_t>(uiPortNo);
        header.version = kRecordVersion;
        // The count must agree with the chain: one entry, whose zeroed remainder ends the list.
        header.count = 1;
        header.first = &entry;
    }
    PortMemberList(const PortMemberList&) = delete;
    PortMemberList& operator=(const PortMemberList&) = delete;
};

// A one-entry member list of one initiator WWN.
struct InitiatorMemberList {
    // Built like PortMemberList, with the same tie between header and entry, but the member is
    // named by kind and WWN bytes instead of director and port.
    symapi_initiator_entry_t entry;
    symapi_member_list_t header;
    explicit InitiatorMemberList(const std::string& sWWN) {
        std::memset(&entry, 0, sizeof(entry));
        std::memset(&header, 0, sizeof(header));
        entry.kind = kInitiatorKindWWN;
        FillWWN(sWWN, entry.wwn);
        header.version = kRecordVersion;
        header.count = 1;
        header.first = &entry;
    }
    InitiatorMemberList(const InitiatorMemberList&) = delete;
    InitiatorMemberList& operator=(const InitiatorMemberList&) = delete;
};

// A separately allocated copy of a text, one byte beyond it.
std::unique_ptr<char[]> CopyText(const std::string& s) {
    std::unique_ptr<char[]> p(new char[s.size() + 1]);
    // Copies size plus one bytes, so the terminator that c_str guarantees comes along and the
    // library receives a complete C string even for an empty text.
    std::memcpy(p.get(), s.c_str(), s.size() + 1);
    return p;
}

}  // namespace

OMSYMAPIERROR OMSYMAPI::StorageGroupCreate(const std::string& sSGName) {
    // The write guard must exist before RunChanger, which takes none itself, and it is held until
    // the call has answered. The lambda may capture by reference because it runs before this
    // method returns.
    OMSYMAPISessionController guard(OMSYMAPI_SESSION_WRITE, this);
    return RunChanger(*this, "OMSYMAPI::StorageGroupCreate", "SymStorGrpCreate", [&](const char* szId) {
        return m_pFunctionSet->SymStorGrpCreate(GetSessionHandle(), szId, sSGName.c_str());
    });
}

OMSYMAPIERROR OMSYMAPI::StorageGroupDelete(const std::string& sSGName) {
    OMSYMAPISessionController guard(OMSYMAPI_SESSION_WRITE, this);
    // The group is not looked up or emptied first; whether it may go is left to the library, whose
    // refusal comes back with its code.
    return RunChanger(*this, "OMSYMAPI::StorageGroupDelete", "SymStorGrpDelete", [&](const char* szId) {
        return m_pFunctionSet->SymStorGrpDelete(GetSessionHandle(), szId, sSGName.c_str());
    });
}

OMSYMAPIERROR OMSYMAPI::PortGroupCreate(const std::string& sPGName) {
    OMSYMAPISessionController guard(OMSYMAPI_SESSION_WRITE, this);
    // Creates the group with no ports; PortGroupPortAdd supplies them one at a time.
    return RunChanger(*this, "OMSYMAPI::PortGroupCreate", "SymPortGrpCreate", [&](const char* szId) {
        return m_pFunctionSet->SymPortGrpCreate(GetSessionHandle(), szId, sPGName.c_str());
    });
}

OMSYMAPIERROR OMSYMAPI::PortGroupDelete(const std::string& sPGName) {
    OMSYMAPISessionController guard(OMSYMAPI_SESSION_WRITE, this);
    return RunChanger(*this, "OMSYMAPI::PortGroupDelete", "SymPortGrpDelete", [&](const char* szId) {
        return m_pFunctionSet->SymPortGrpDelete(GetSessionHandle(), szId, sPGName.c_str());
    });
}

OMSYMAPIERROR OMSYMAPI::PortGroupPortAdd(const std::string& sPGName, std::uint32_t uiDirNo, std::uint32_t uiPortNo) {
    OMSYMAPISessionController guard(OMSYMAPI_SESSION_WRITE, this);
    // Declared outside the lambda so that the header and its entry outlive the library call that
    // reads them.
    PortMemberList ports(uiDirNo, uiPortNo);
    return RunChanger(*this, "OMSYMAPI::PortGroupPortAdd", "SymPortGrpPortAdd", [&](const char* szId) {
        return m_pFunctionSet->SymPortGrpPortAdd(GetSessionHandle(), szId, sPGName.c_str(), nullptr, &ports.header,
                                                 nullptr);
    });
}

OMSYMAPIERROR OMSYMAPI::PortGroupPortRemove(const std::string& sPGName, std::uint32_t uiDirNo,
                                            std::uint32_t uiPortNo) {
    OMSYMAPISessionController guard(OMSYMAPI_SESSION_WRITE, this);
    // The same one-entry list as for adding, so one port goes per call. Nothing here deletes the
    // group when its last port is removed.
    PortMemberList ports(uiDirNo, uiPortNo);
    return RunChanger(*this, "OMSYMAPI::PortGroupPortRemove", "SymPortGrpPortRemove", [&](const char* szId) {
        return m_pFunctionSet->SymPortGrpPortRemove(GetSessionHandle(), szId, sPGName.c_str(), nullptr, &ports.header,
                                                    nullptr);
    });
}

OMSYMAPIERROR OMSYMAPI::InitGroupCreate(const std::string& sIGName) {
    OMSYMAPISessionController guard(OMSYMAPI_SESSION_WRITE, this);
    return RunChanger(*this, "OMSYMAPI::InitGroupCreate", "SymInitGrpCreate", [&](const char* szId) {
        return m_pFunctionSet->SymInitGrpCreate(GetSessionHandle(), szId, sIGName.c_str());
    });
}

OMSYMAPIERROR OMSYMAPI::InitGroupDelete(const std::string& sIGName) {
    OMSYMAPISessionController guard(OMSYMAPI_SESSION_WRITE, this);
    return RunChanger(*this, "OMSYMAPI::InitGroupDelete", "SymInitGrpDelete", [&](const char* szId) {
        return m_pFunctionSet->SymInitGrpDelete(GetSessionHandle(), szId, sIGName.c_str());
    });
}

OMSYMAPIERROR OMSYMAPI::InitGroupIdAdd(const std::string& sIGName, const std::string& sWWN) {
    OMSYMAPISessionController guard(OMSYMAPI_SESSION_WRITE, this);
    // The WWN text is turned into bytes here, before the session check, so the lambda has only a
    // finished record to pass.
    InitiatorMemberList initiators(sWWN);
    return RunChanger(*this, "OMSYMAPI::InitGroupIdAdd", "SymInitGrpIdAdd", [&](const char* szId) {
        return m_pFunctionSet->SymInitGrpIdAdd(GetSessionHandle(), szId, sIGName.c_str(), nullptr,
                                               &initiators.header, nullptr);
    });
}

OMSYMAPIERROR OMSYMAPI::InitGroupIdRemove(const std::string& sIGName, const std::string& sWWN) {
    OMSYMAPISessionController guard(OMSYMAPI_SESSION_WRITE, this);
    // Removal names the initiator by the same kind and bytes as InitGroupIdAdd, so the same WWN
    // text produces the same entry in both.
    InitiatorMemberList initiators(sWWN);
    return RunChanger(*this, "OMSYMAPI::InitGroupIdRemove", "SymInitGrpIdRemove", [&](const char* szId) {
        return m_pFunctionSet->SymInitGrpIdRemove(GetSessionHandle(), szId, sIGName.c_str(), nullptr,
                                                  &initiators.header, nullptr);
    });
}

OMSYMAPIERROR OMSYMAPI::MaskViewCreate(const std::string& sMVName, _OMSYMAPIMaskViewCreateInfo createInfo) {
    const char* const szTag = "OMSYMAPI::MaskViewCreate";
    OMSYMAPISessionController guard(OMSYMAPI_SESSION_WRITE, this);
    // Checked before the copies are made, so no memory is spent without a session; RunChanger
    // repeats the check before the library call.
    const OMSYMAPIERROR eReady = CheckSymapiSession(szTag);
    if (eReady != OMSYMAPI_SUCCESS) {
        return eReady;
    }
    // The copies are owned here and freed on every way out.
    std::unique_ptr<char[]> pSG, pPG, pIG, pView;
    // new[] reports a shortage by throwing; catching it here turns it into an ordinary error code
    // instead of an exception passing through the caller.
    try {
        pSG = CopyText(createInfo.sSGName);
        pPG = CopyText(createInfo.sPGName);
        pIG = CopyText(createInfo.sIGName);
        // An empty view name leaves pView null, and the test after the try block then ends the
        // method with OMSYMAPI_FAILURE before the library is asked. Empty group names are copied
        // and do reach the library.
        if (!sMVName.empty()) {
            pView = CopyText(sMVName);
        }
    } catch (const std::bad_alloc&) {
        Log(2, szTag, "Failed to allocate memory, exiting...");
        return OMSYMAPI_FAILURE;
    }
    if (!pSG || !pPG || !pIG || !pView) {
        Log(2, szTag, "Failed to allocate memory");
        return OMSYMAPI_FAILURE;
    }
    symapi_mask_view_create_t rec;
    std::memset(&rec, 0, sizeof(rec));
    rec.version = kRecordVersion;
    // The record borrows these pointers and the unique_ptrs keep ownership. They are declared in
    // the method's scope, so they outlive RunChanger; moving them into the try block would leave
    // the record dangling.
    rec.sg_name = pSG.get();
    rec.pg_name = pPG.get();
    rec.ig_name = pIG.get();
    return RunChanger(*this, szTag, "SymDevMaskViewCreate", [&](const char* szId) {
        return m_pFunctionSet->SymDevMaskViewCreate(GetSessionHandle(), szId, pView.get(), nullptr, &rec, nullptr);
    });
}

OMSYMAPIERROR OMSYMAPI::MaskViewDelete(const std::string& sMVName) {
    OMSYMAPISessionController guard(OMSYMAPI_SESSION_WRITE, this);
    // Removes the view alone by name; the groups it joined are not touched by this method and need
    // their own delete calls.
    return RunChanger(*this, "OMSYMAPI::MaskViewDelete", "SymDevMaskViewDelete", [&](const char* szId) {
        return m_pFunctionSet->SymDevMaskViewDelete(GetSessionHandle(), szId, sMVName.c_str());
    });
}

// ---------------------------------------------------------------------------
// Composites: the new group stays when its first member cannot be added
// ---------------------------------------------------------------------------

OMSYMAPIERROR OMSYMAPI::CreateStorGrpAndAddDev(const std::string& sSGName, const std::string& sDevName) {
    const char* const szTag = "OMSYMAPI::CreateStorGrpAndAddDev";
    // Each step takes its own write guard and none spans both, so the two are not one transaction.
    // The step that failed decides the returned value.
    OMSYMAPIERROR eResult = StorageGroupCreate(sSGName);
    if (eResult != OMSYMAPI_SUCCESS) {
        Log(2, szTag, "Failed to create storage group (%s)", sSGName.c_str());
        return eResult;
    }
    // Reached when the group already exists on the array. After a failure here, adding the device
    // alone completes the work, whereas calling the composite again would start with another
    // create.
    eResult = StorageGroupDevAdd(sSGName, sDevName);
    if (eResult != OMSYMAPI_SUCCESS) {
        Log(2, szTag, "Failed to add device (%s) to storage group (%s)", sDevName.c_str(), sSGName.c_str());
        return eResult;
    }
    return OMSYMAPI_SUCCESS;
}

OMSYMAPIERROR OMSYMAPI::CreatePortGrpAndAddPort(const std::string& sPGName, std::uint32_t uiDirNo,
                                                std::uint32_t uiPortNo) {
    // Writes no line of its own, unlike the other two composites; a library refusal is logged by
    // RunChanger under the name of the step that failed.
    const OMSYMAPIERROR eResult = PortGroupCreate(sPGName);
    if (eResult != OMSYMAPI_SUCCESS) {
        return eResult;
    }
    return PortGroupPortAdd(sPGName, uiDirNo, uiPortNo);
}

OMSYMAPIERROR OMSYMAPI::CreateInitGrpAndAddId(const std::string& sIGName, const std::string& sWWN) {
    const char* const szTag = "OMSYMAPI::CreateInitGrpAndAddId";
    OMSYMAPIERROR eResult = InitGroupCreate(sIGName);
    if (eResult != OMSYMAPI_SUCCESS) {
        Log(2, szTag, "Failed to create initiator group (%s)", sIGName.c_str());
        return eResult;
    }
    // A failure here leaves an initiator group without this initiator, and the second log line
    // names both so that the group can be completed or deleted by hand.
    eResult = InitGroupIdAdd(sIGName, sWWN);
    if (eResult != OMSYMAPI_SUCCESS) {
        Log(2, szTag, "Failed to add initiator(%s) to initiator group (%s)", sWWN.c_str(), sIGName.c_str());
        return eResult;
    }
    return OMSYMAPI_SUCCESS;
}
