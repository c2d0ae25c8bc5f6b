// The run-time bound SYMAPI function table and its loader.
//
// The SYMAPI library is not linked: its file is found at run time, opened and
// every entry point of the table is bound by name. Callers reach an entry as
// the named member of the table (m_pFunctionSet->SymShow(...)) and call it
// with the declared signature of that function.
#pragma once

#include <list>
#include <string>
#include <type_traits>
#include <utility>

#include "LuUtils/LuLibrary.h"
#include "symapi/symapi.h"
#include "OMSYMAPIFunctionList.h"

namespace OMSO { class SnapInfo; }

class SYMAPILoader;

// One bound entry point.
class SYMAPI_Function {
public:
    virtual const char* GetName() const = 0;
    virtual void SetAddress(void* pAddress) { m_pAddress = pAddress; }
    virtual ~SYMAPI_Function() = default;

    void* GetAddress() const { return m_pAddress; }
    bool IsBound() const { return m_pAddress != nullptr; }

protected:
    void* m_pAddress = nullptr;
};

// The last SYMAPI call of this thread that answered a code other than 0 (and
// the two before it), and how many such answers the thread has had: a step
// that fails can name the call and its code, and the one before it (its
// clean-up's failure after its own). A caller that takes an answer as
// expected (a group that does not exist yet) forgets it, which brings back
// the ones before.
struct SymapiCallFailure {
    struct Call {
        const char* szName = nullptr;  // null: none
        int nCode = 0;
        unsigned long long nAt = 0;  // the thread's failure count when it failed
    };
    Call last, before, earlier;
    unsigned long long nCount = 0;

    void Note(const char* szName, int nCode) {
        earlier = before;
        before = last;
        last = Call{szName, nCode, ++nCount};
    }
    void Forget() {
        last = before;
        before = earlier;
        earlier = Call{};
    }
};
SymapiCallFailure& LastSymapiCallFailure();
inline void ForgetSymapiCallFailure() { LastSymapiCallFailure().Forget(); }
// The last failure not forgotten that came after nCountBefore failures;
// nullptr when there is none.
const SymapiCallFailure::Call* SymapiCallFailedSince(unsigned long long nCountBefore);

// The failures a step noted after nCountBefore (the one before the last and
// the last, in that order, those forgotten left out) as "<call> <code>"
// entries joined by ";": how a proxy host hands its failed calls back.
std::string SymapiFailuresText(unsigned long long nCountBefore);
// Notes, in order, the failed calls of a text SymapiFailuresText wrote, so
// that a client names them as if it had made the calls. The text comes from
// another host: only names of the SYMAPI table and codes that fit a 32-bit
// integer are taken, at most two entries; anything else is left out.
// Answers how many were noted.
int NoteSymapiFailuresText(const std::string& sText);

// What an activation the library refused means for the copies: kNotSo when
// the refusal is not "not in a state that allows it" (90013) or "already in
// that state" (194) or some pair does not read back activated; otherwise
// the copies were activated before this request, and they are taken up only
// when the job recorded exactly these pairs before an earlier activation it
// did not see through (bRecordNamesPairs), else the step fails naming them.
enum class EarlierActivation { kNotSo, kTakenUp, kNeedsNewPrepare };
EarlierActivation JudgeEarlierActivation(int nRefusal, bool bEveryPairActivated, bool bRecordNamesPairs);

// What a failed step noted (its last failed call, the library's code and
// the last error, given by reference), kept while a read-back or a clean-up
// runs and put back after it, so that the failure reported stays the
// step's and not that of a call made after it.
class KeptSymapiFailure {
public:
    KeptSymapiFailure(int& nSymapiCode, int& nLastError)
        : m_call(LastSymapiCallFailure()),
          m_nSymapiCode(nSymapiCode),
          m_nLastError(nLastError),
          m_rSymapiCode(nSymapiCode),
          m_rLastError(nLastError) {}
    void PutBack() const {
        LastSymapiCallFailure() = m_call;
        m_rSymapiCode = m_nSymapiCode;
        m_rLastError = m_nLastError;
    }

private:
    SymapiCallFailure m_call;
    int m_nSymapiCode, m_nLastError;
    int& m_rSymapiCode;
    int& m_rLastError;
};

// An entry with the declared type of its SYMAPI function; calling the entry
// calls the bound address and notes a failed answer.
template <typename FnType>
class SYMAPI_TypedFunction : public SYMAPI_Function {
public:
    using Pointer = std::add_pointer_t<FnType>;

    Pointer Get() const { return reinterpret_cast<Pointer>(m_pAddress); }

    template <typename... Args>
    auto operator()(Args&&... args) const
        -> decltype(std::declval<Pointer>()(std::forward<Args>(args)...)) {
        using Result = decltype(std::declval<Pointer>()(std::forward<Args>(args)...));
        if constexpr (std::is_same_v<Result, int>) {
            const int nCode = Get()(std::forward<Args>(args)...);
            if (nCode != 0) LastSymapiCallFailure().Note(GetName(), nCode);
            return nCode;
        } else {
            return Get()(std::forward<Args>(args)...);
        }
    }
};

// Abstract run-time bound function table.
class SYMAPI_FunctionSet {
public:
    explicit SYMAPI_FunctionSet(OMSO::SnapInfo* pLogger);
    virtual ~SYMAPI_FunctionSet();

    SYMAPI_FunctionSet(const SYMAPI_FunctionSet&) = delete;
    SYMAPI_FunctionSet& operator=(const SYMAPI_FunctionSet&) = delete;

    // 0: sPath holds the library path to load; 1: no path could be found.
    virtual int GetLibName(const std::string& sHomeDir, std::string& sPath, bool bAlternate) = 0;
    // Appends every entry of the table to the entry list.
    virtual void Register() = 0;

    // 0 when the library is open and every entry bound, 1 otherwise.
    int Load(const std::string& sHomeDir);

    SYMAPI_Function* Begin();
    SYMAPI_Function* Next();

    bool IsLoaded() const { return m_bLoaded; }
    OMSO::SnapInfo* GetLogger() const { return m_pLogger; }

protected:
    void Append(SYMAPI_Function* pEntry) { m_entries.push_back(pEntry); }

    SYMAPILoader* m_pLoader = nullptr;
    bool m_bRegistered = false;
    bool m_bLoaded = false;
    OMSO::SnapInfo* m_pLogger = nullptr;
    std::list<SYMAPI_Function*> m_entries;
    std::list<SYMAPI_Function*>::iterator m_cursor;
};

// The SYMAPI table: one member per entry point, bound in registration order.
class SYMAPI_FunctionSet_SYMAPI : public SYMAPI_FunctionSet {
public:
#define OMSYMAPI_DECLARE_ENTRY(Suffix, Name)                                   \
    class SYMAPI_##Suffix : public SYMAPI_TypedFunction<decltype(::Name)> {   \
    public:                                                                    \
        const char* GetName() const override { return #Name; }                 \
    };
    OMSYMAPI_FUNCTION_LIST(OMSYMAPI_DECLARE_ENTRY)
#undef OMSYMAPI_DECLARE_ENTRY

    explicit SYMAPI_FunctionSet_SYMAPI(OMSO::SnapInfo* pLogger);
    ~SYMAPI_FunctionSet_SYMAPI() override;

    int GetLibName(const std::string& sHomeDir, std::string& sPath, bool bAlternate) override;
    void Register() override;

#define OMSYMAPI_DECLARE_MEMBER(Suffix, Name) SYMAPI_##Suffix Name;
    OMSYMAPI_FUNCTION_LIST(OMSYMAPI_DECLARE_MEMBER)
#undef OMSYMAPI_DECLARE_MEMBER
};

// Opens the library file and binds every entry of a table.
class SYMAPILoader : public CLuLibrary {
public:
    explicit SYMAPILoader(OMSO::SnapInfo* pLogger);
    ~SYMAPILoader() override;

    // 0 when the library is open and every entry bound, 1 otherwise.
    int Load(std::string sPath, SYMAPI_FunctionSet* pFunctions);
    void UnLoad();

    bool IsLoaded() const { return m_bLoaded; }

private:
    OMSO::SnapInfo* m_pLogger = nullptr;
    bool m_bLoaded = false;
};
