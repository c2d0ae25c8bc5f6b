// Remote-execution codec: writes request and answer records as text into the
// host's OMSO::OMSOBuffer and reads them back, one block per record, each
// field handed to the host's value writer OMSO::OMSOFx.
//
// The reader treats its input as untrusted (it comes from another host):
// every read is bounded by the input, list counts are checked against what the
// input can still hold, and a truncated or misaligned text gives
// OMSOFX_MSGS_MALFORMED instead of a partly filled record reported as read.
#pragma once

#include <cstdint>

#include "records/OMSYMAPIRecords.h"

namespace OMSO {
class OMSOBuffer;
class OMSOFx;
}  // namespace OMSO

// Results of serialize / deserialize / instantiate.
constexpr int OMSOFX_MSGS_SUCCESS = 0;
constexpr int OMSOFX_MSGS_INSTANTIATE_FAILED = 1;   // the host gave no value writer
constexpr int OMSOFX_MSGS_VERSION_OLDER = 103;      // a header older than ours
constexpr int OMSOFX_MSGS_VERSION_NEWER = 104;      // a header newer than ours
constexpr int OMSOFX_MSGS_MALFORMED = 105;          // truncated, misaligned or hostile text

// The 25 record types with a wire form, in the order of their operation pairs.
#define OMSYMAPI_MSG_RECORD_TYPES(X)        \
    X(_VMAXMsgHdr)                          \
    X(_OMSYMAPIContext)                     \
    X(_OMSYMAPISnapConfig)                  \
    X(_OMSYMAPIDirPortInfo)                 \
    X(_OMSYMAPIPath)                        \
    X(_OMSYMAPIRDFAInfo)                    \
    X(_OMSYMAPIRDFInfo)                     \
    X(_OMSYMAPIMetaInfo)                    \
    X(_OMSYMAPIDevInfo)                     \
    X(_OMSYMAPICreateCopyParams)            \
    X(_OMSYMAPICreateCopyParamsList)        \
    X(_OMSYMAPISplitCopyParams)             \
    X(_OMSYMAPISplitCopyParamsList)         \
    X(_OMSYMAPIMapParams)                   \
    X(_OMSYMAPIUnmapParams)                 \
    X(_OMSYMAPIDeleteCopyParams)            \
    X(_OMSYMAPIDeleteCopyParamsList)        \
    X(_OMSYMAPIRestoreCopyParams)           \
    X(_OMSYMAPIRestoreCopyParamsList)       \
    X(_OMSYMAPIRestoreCleanupParams)        \
    X(_OMSYMAPIRestoreCleanupParamsList)    \
    X(_OMSYMAPIReconParams)                 \
    X(_OMSYMAPISyncWaitParams)              \
    X(_OMSYMAPIDGInfo)                      \
    X(_OMSYMAPISyncParams)

namespace OMSO {
namespace VMAX {

class OMSOFxOMSYMAPIMsgs {
public:
    // Gives the codec (and its value writer) the conversion buffer: work space
    // for a named opening tag line. The caller keeps ownership.
    virtual void setConvBuffer(char* const& buf, const std::int64_t& len) = 0;

#define OMSYMAPI_MSG_DECLARE_PURE(T)                                                  \
    virtual int serialize(const T& rec, const OMSO::OMSOBuffer& name,                 \
                          OMSO::OMSOBuffer& out) = 0;                                 \
    virtual int deserialize(OMSO::OMSOBuffer& in, T& rec) = 0;
    OMSYMAPI_MSG_RECORD_TYPES(OMSYMAPI_MSG_DECLARE_PURE)
#undef OMSYMAPI_MSG_DECLARE_PURE

    virtual ~OMSOFxOMSYMAPIMsgs() = default;

    // Creates a codec with a new host value writer. 0 on success; on failure
    // the out pointer keeps its value. The integer argument has no effect.
    static int instantiate(OMSOFxOMSYMAPIMsgs*& out, int reserved);
};

class OMSOFxOMSYMAPIMsgsImpl : public OMSOFxOMSYMAPIMsgs {
public:
    OMSOFxOMSYMAPIMsgsImpl() = default;
    // A copy starts empty: no conversion buffer and no writer of its own.
    OMSOFxOMSYMAPIMsgsImpl(const OMSOFxOMSYMAPIMsgsImpl&) : OMSOFxOMSYMAPIMsgs() {}
    OMSOFxOMSYMAPIMsgsImpl& operator=(const OMSOFxOMSYMAPIMsgsImpl&) = delete;
    ~OMSOFxOMSYMAPIMsgsImpl() override;

    void setConvBuffer(char* const& buf, const std::int64_t& len) override;

#define OMSYMAPI_MSG_DECLARE_IMPL(T)                                                  \
    int serialize(const T& rec, const OMSO::OMSOBuffer& name,                         \
                  OMSO::OMSOBuffer& out) override;                                    \
    int deserialize(OMSO::OMSOBuffer& in, T& rec) override;
    OMSYMAPI_MSG_RECORD_TYPES(OMSYMAPI_MSG_DECLARE_IMPL)
#undef OMSYMAPI_MSG_DECLARE_IMPL

    // Takes ownership of the value writer.
    void setOMSOFxObject(OMSO::OMSOFx* fx);

private:
    char* m_convBuf = nullptr;
    std::int64_t m_convBufLen = 0;
    OMSO::OMSOFx* m_fx = nullptr;
};

}  // namespace VMAX
}  // namespace OMSO
