// A descriptor seen through the worker frame: every operation goes to the
// host's descriptor, and a failure text set while a SYMAPI call of the step
// had failed gets that call's name and code beside it, unless it names the
// call already. The step's own texts and codes stay as they are.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "OMSYMAPIFunctions.h"
#include "host/SnapInfo.h"

class CallNamingSnapInfo : public OMSO::SnapInfo {
public:
    CallNamingSnapInfo(OMSO::SnapInfo* inner, unsigned long long nFailuresBefore)
        : m_inner(inner), m_nFailuresBefore(nFailuresBefore) {}

    // "<text> [<call> failed with error <code>]" when a call of the step
    // failed and the text does not name it; the text otherwise. When an
    // earlier call of the step failed too (the step's own failure, then its
    // clean-up's or its session end's), that one is named first.
    static std::string WithFailedCall(const std::string& sText, unsigned long long nFailuresBefore) {
        const SymapiCallFailure::Call* last = SymapiCallFailedSince(nFailuresBefore);
        if (sText.empty() || last == nullptr) return sText;
        std::string sOut = sText;
        const SymapiCallFailure::Call& before = LastSymapiCallFailure().before;
        for (const SymapiCallFailure::Call* call : {&before, last}) {
            if (call->szName == nullptr || call->nAt <= nFailuresBefore || sOut.find(call->szName) != std::string::npos)
                continue;
            sOut += std::string(" [") + call->szName + " failed with error " + std::to_string(call->nCode) + "]";
        }
        return sOut;
    }

    void setSnapError(int code, const char* text) override {
        if (code == 0 || text == nullptr) {
            m_inner->setSnapError(code, text);
            return;
        }
        m_inner->setSnapError(code, WithFailedCall(text, m_nFailuresBefore).c_str());
    }
    void log(int level, const char* tag, const char* fmt, ...) override __attribute__((format(printf, 4, 5))) {
        va_list ap;
        va_start(ap, fmt);
        va_list again;
        va_copy(again, ap);
        const int n = std::vsnprintf(nullptr, 0, fmt, ap);
        va_end(ap);
        std::vector<char> text(n > 0 ? static_cast<std::size_t>(n) + 1 : 1, '\0');
        if (n > 0) std::vsnprintf(text.data(), text.size(), fmt, again);
        va_end(again);
        m_inner->log(level, tag, "%s", text.data());
    }

    int getSnapName(char* b, short* l) override { return m_inner->getSnapName(b, l); }
    int getArrayInfoText(char* b, short* l) override { return m_inner->getArrayInfoText(b, l); }
    int getEsxHostId(char* b, short* l) override { return m_inner->getEsxHostId(b, l); }
    void addSnapFlags(int f) override { m_inner->addSnapFlags(f); }
    int getSnapFlags() override { return m_inner->getSnapFlags(); }
    int getSnapStatus() override { return m_inner->getSnapStatus(); }
    void setSnapStatus(int s) override { m_inner->setSnapStatus(s); }
    int getSourcePath(char* b, short* l) override { return m_inner->getSourcePath(b, l); }
    int getMappedPath(char* b, short* l) override { return m_inner->getMappedPath(b, l); }
    void setMappedPath(const char* p) override { m_inner->setMappedPath(p); }
    int getMetadata(int id, char* b, short* l) override { return m_inner->getMetadata(id, b, l); }
    void setMetadata(int id, const char* t) override { m_inner->setMetadata(id, t); }
    int getSnapEngineType() override { return m_inner->getSnapEngineType(); }
    int getSnapConfigInt(const char* n, int* v) override { return m_inner->getSnapConfigInt(n, v); }
    int getSnapConfigString(const char* n, char* b, int* l) override { return m_inner->getSnapConfigString(n, b, l); }
    void setMetadataBlob(int id, const char* t) override { m_inner->setMetadataBlob(id, t); }
    int getIntValue(int k, int* v) override { return m_inner->getIntValue(k, v); }
    using SnapInfo::getMetadataBlob;
    int getMetadataBlob(int id, char* b, unsigned int* l) override { return m_inner->getMetadataBlob(id, b, l); }
    int getControlHostId() override { return m_inner->getControlHostId(); }
    int getSMSnapId() override { return m_inner->getSMSnapId(); }
    int getReplicationType() override { return m_inner->getReplicationType(); }
    bool isAsyncReplication() override { return m_inner->isAsyncReplication(); }
    int getSnapFlags2() override { return m_inner->getSnapFlags2(); }
    int selectArray(const char* a) override { return m_inner->selectArray(a); }
    int checkArrayInfoCache(const char* a) override { return m_inner->checkArrayInfoCache(a); }

private:
    OMSO::SnapInfo* m_inner;
    unsigned long long m_nFailuresBefore;
};
