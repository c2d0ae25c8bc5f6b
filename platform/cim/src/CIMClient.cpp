/*
 * Sends CIM operations to a server as XML over HTTP or HTTPS with libcurl and returns the decoded
 * answers. Each public operation fills a CimXml::Request and hands it to Impl::exchange, which
 * encodes it, performs the transfer, checks status and headers, and decodes the body. During the
 * transfer the libcurl callbacks feed the request out and collect headers and body in the Impl
 * object. connect must succeed first; it tests the server with a separate handle and then keeps
 * one handle for later requests. That per-request state is shared without a lock, so one client
 * can run only one operation at a time.
 */
#include <cim/CIMClient.h>
#include <cim/CimXml.h>

#include <curl/curl.h>
#include <openssl/bio.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace Pegasus {

// Only stores the values. The trust store path is first looked at in Impl::connect, and the
// callback is first called during a TLS handshake.
SSLContext::SSLContext(const String& trustStore, SSLCertificateVerifyFunction verifyCert, const String&)
    : _trustStore(trustStore), _verify(verifyCert) {}

namespace {

// The result of the single initialisation is kept beside the flag, because call_once does not run
// again: after a failure every later initCurl throws as well.
std::once_flag g_curlInit;
CURLcode g_curlInitResult = CURLE_OK;

void initCurl() {
    std::call_once(g_curlInit, [] { g_curlInitResult = curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (g_curlInitResult != CURLE_OK) throw Exception("the HTTP library could not be initialised");
}

// SSL_CTX_get_ex_new_index hands out a new slot on each call, so the static local makes sure that
// storing and reading the Impl pointer use the same one.
int sslContextIndex() {
    static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

// Library texts pass into our messages only without the words the retry
// policy of the callers looks for.
std::string clean(std::string text) {
    // The search is case-sensitive and each replacement no longer contains its word, so the inner
    // loop ends. "Connection timed out after 5 ms" becomes "Connection time-out after 5 ms", which
    // a search for "timed out" no longer finds.
    for (const char* word : {"HTTP", "timed out", "Connection failed"}) {
        size_t p;
        while ((p = text.find(word)) != std::string::npos) {
            std::string lowered(word);
            for (char& c : lowered) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
            if (lowered == "timed out") lowered = "time-out";
            if (lowered == "connection failed") lowered = "connection error";
            text.replace(p, std::strlen(word), lowered);
        }
    }
    return text;
}

// The 16 bytes fit an IPv6 address, the larger of the two results. The bytes are thrown away; only
// whether the text parses matters. onSslContext uses this to choose between matching an address
// and matching a host name.
bool isIpLiteral(const std::string& h) {
    unsigned char buf[16];
    return inet_pton(AF_INET, h.c_str(), buf) == 1 || inet_pton(AF_INET6, h.c_str(), buf) == 1;
}

std::string lowerCopy(std::string s) {
    for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return s;
}

// For "  a b \r\n" the first kept position is 2 and the last is 4, so three characters, "a b", are
// returned. Text of blanks only leaves through the early return; after it the second search must
// find something.
std::string trimCopy(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return std::string();
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// X509_NAME_oneline writes at most the buffer size including the NUL, so a longer name is cut.
std::string nameText(X509_NAME* name) {
    if (!name) return std::string();
    char buf[512];
    X509_NAME_oneline(name, buf, sizeof buf);
    return buf;
}

// The memory BIO owns the printed text and does not terminate it with a NUL. It is therefore
// copied by length, and before BIO_free.
std::string timeText(const ASN1_TIME* t) {
    if (!t) return std::string();
    BIO* bio = BIO_new(BIO_s_mem());
    if (!bio) return std::string();
    ASN1_TIME_print(bio, t);
    char* data = nullptr;
    long n = BIO_get_mem_data(bio, &data);
    std::string r = (n > 0 && data) ? std::string(data, static_cast<size_t>(n)) : std::string();
    BIO_free(bio);
    return r;
}

// The serial number belongs to the certificate and is not freed, but the BIGNUM and the hex text
// are new allocations and are. The result is upper-case hex: a serial of 255 gives "FF".
std::string serialText(X509* cert) {
    const ASN1_INTEGER* s = X509_get0_serialNumber(cert);
    BIGNUM* bn = s ? ASN1_INTEGER_to_BN(s, nullptr) : nullptr;
    if (!bn) return std::string();
    char* hex = BN_bn2hex(bn);
    std::string r = hex ? hex : "";
    OPENSSL_free(hex);
    BN_free(bn);
    return r;
}

}  // namespace

// An answer's bytes. A small answer lives on the heap; a large one in a
// mapping of its own, aligned to and advised for huge pages, so that it is
// not copied when it grows (its pages are moved, not their contents) and
// the system sets it up in a few large pages instead of thousands of small
// ones. Capacity that is never written costs no memory. Outside the file's
// anonymous namespace: the client's state (CIMClient::Impl) holds one.
class AnswerBuffer {
public:
    // The object is the sole owner of its memory; a copy would free or unmap the same block a
    // second time.
    AnswerBuffer() = default;
    AnswerBuffer(const AnswerBuffer&) = delete;
    AnswerBuffer& operator=(const AnswerBuffer&) = delete;
    ~AnswerBuffer() { release(); }

    char* data() { return p_; }
    size_t size() const { return size_; }
    size_t capacity() const { return cap_; }
    // Bytes at the start checked as text XML can carry (see append).
    size_t checked() const { return checked_; }
    // False when the memory cannot be had (the buffer is unchanged).
    bool reserve(size_t n) {
        // Memory only grows here. A mapped buffer has at least kHugePage bytes, more than
        // kMapFrom, so any request beyond its capacity skips the realloc branch below. realloc
        // therefore never receives a mapped pointer; keep kMapFrom no larger than kHugePage.
        if (n <= cap_) return true;
        if (n < kMapFrom) {
            // A failed realloc leaves the old block valid, so p_ is replaced only after the check.
            void* q = std::realloc(p_, n);
            if (!q) return false;
            p_ = static_cast<char*>(q);
            cap_ = n;
            return true;
        }
        // Rounds up to whole huge pages: a request for 3 MiB maps 4 MiB, and one for exactly 2 MiB
        // stays at 2 MiB.
        size_t len = (n + kHugePage - 1) / kHugePage * kHugePage;
        char* q = mapAligned(len);
        if (!q) return false;
        if (mapped_) {
            // The old pages move to the start of the new mapping.
            if (mremap(p_, cap_, cap_, MREMAP_MAYMOVE | MREMAP_FIXED, q) == MAP_FAILED) {
                std::memcpy(q, p_, size_);
                munmap(p_, cap_);
            }
        } else {
            // This is the step from heap to mapping. It happens once at most between two releases,
            // and only the bytes in use are copied.
            if (size_) std::memcpy(q, p_, size_);
            std::free(p_);
        }
        p_ = q;
        cap_ = len;
        mapped_ = true;
        return true;
    }
    // Within the reserved capacity. The new bytes are checked while they are
    // still in the cache, so that the decoder need not read the whole
    // answer once more only to check it.
    void append(const char* d, size_t n) {
        // The caller must have reserved size_ + n bytes first; nothing is grown here.
        std::memcpy(p_ + size_, d, n);
        size_ += n;
        // Passing the former checked_ lets the check resume where it stopped, so the cost follows
        // the new bytes and not the whole answer.
        checked_ = CimXml::checkedLength(p_, size_, checked_);
    }
    // mapped_ selects the matching way to give the memory back, and cap_ is the exact length of
    // the mapping. Since all fields return to their initial values, a second call does nothing and
    // the buffer can be filled again.
    void release() {
        if (mapped_) munmap(p_, cap_);
        else std::free(p_);
        p_ = nullptr;
        size_ = cap_ = checked_ = 0;
        mapped_ = false;
    }

private:
    // Sizes of 1 MiB and more use a mapping, and mappings come in units of 2 MiB.
    static constexpr size_t kMapFrom = 1u << 20;
    static constexpr size_t kHugePage = 2u << 20;

    // len bytes (a multiple of the huge page size) at a huge page boundary.
    static char* mapAligned(size_t len) {
        // One huge page more than needed is mapped, so that an aligned start must lie within it.
        // The surplus is cut off again at both ends.
        void* m = mmap(nullptr, len + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m == MAP_FAILED) return nullptr;
        char* base = static_cast<char*>(m);
        uintptr_t a = reinterpret_cast<uintptr_t>(base);
        // If base lies 4 KiB past a boundary, q is 2 MiB less 4 KiB further on: that much is
        // unmapped in front and 4 KiB behind. The outer modulo makes the step 0 when base is
        // already aligned; then the full 2 MiB goes at the tail.
        char* q = base + ((kHugePage - a % kHugePage) % kHugePage);
        if (q > base) munmap(base, static_cast<size_t>(q - base));
        char* tail = q + len;
        char* end = base + len + kHugePage;
        if (end > tail) munmap(tail, static_cast<size_t>(end - tail));
        madvise(q, len, MADV_HUGEPAGE);  // a hint; without it the pages are small
        return q;
    }

    // Owned memory, from realloc or from mapAligned as mapped_ tells; null while cap_ is 0.
    char* p_ = nullptr;
    size_t size_ = 0;
    size_t cap_ = 0;
    size_t checked_ = 0;
    bool mapped_ = false;
};

// Connection settings, the libcurl handle and the state of the request in progress. libcurl and
// OpenSSL get raw pointers to this object for their callbacks, so it must stay at one address
// while a transfer runs.
struct CIMClient::Impl {
    bool connected = false;
    bool https = false;
    std::string host;
    Uint32 port = 0;
    std::string user;
    std::string password;
    // Empty leaves libcurl's default authorities in place; otherwise a directory or a file, told
    // apart in configure.
    std::string trustStore;
    SSLCertificateVerifyFunction verify = nullptr;
    Uint32 timeoutMs = 20000;
    CURL* curl = nullptr;
    // Not reset by connect or disconnect, so message ids go on rising for the life of the client,
    // starting with 1000.
    unsigned long long nextMessageId = 1000;

    // Per request.
    AnswerBuffer body;
    long status = 0;
    std::string reason;
    std::string contentType;
    std::string cimError;
    std::string cimOperation;
    bool sawCimOperation = false;
    size_t announced = 0;  // Content-Length of the answer (capped)
    // Borrowed from a local string in exchange and set only while curl_easy_perform runs; sendPos
    // counts the bytes already handed out.
    const std::string* sendBody = nullptr;
    size_t sendPos = 0;
    bool tooLarge = false;
    // Lets throwConnectFailure tell a refusal by the callback from other TLS failures, which
    // libcurl's result code alone does not show.
    bool rejectedByCallback = false;
    // libcurl writes here directly, so the array must live as long as a handle configured with it
    // may be used.
    char errbuf[CURL_ERROR_SIZE] = {0};

    ~Impl() { closeHandle(); }

    void closeHandle() {
        if (curl) curl_easy_cleanup(curl);
        curl = nullptr;
    }

    std::string where() const { return host + ":" + std::to_string(port); }

    std::string url() const {
        std::string h = host;
        if (h.find(':') != std::string::npos) h = "[" + h + "]";
        return std::string(https ? "https://" : "http://") + h + ":" + std::to_string(port) + "/cimom";
    }

    // ---- libcurl callbacks

    // The body grows to the announced length, not beyond it while the data
    // fits (no doubling past it), and never past the answer cap.
    static size_t onWrite(char* data, size_t size, size_t n, void* user) {
        Impl* self = static_cast<Impl*>(user);
        size_t bytes = size * n;
        size_t need = self->body.size() + bytes;
        // Returning fewer bytes than were delivered makes libcurl stop with CURLE_WRITE_ERROR;
        // tooLarge tells exchange that the size limit was the reason.
        if (need > CimXml::kMaxMessageBytes) {
            self->tooLarge = true;
            return 0;
        }
        if (need > self->body.capacity()) {
            // Doubling keeps the number of growth steps small. With 16 MiB reserved, 20 MiB
            // announced and one byte more needed, 32 MiB is cut to 20 MiB. An announced length
            // below the need is ignored, so the capacity never ends up smaller than the need.
            size_t cap = std::max(need, self->body.capacity() * 2);
            if (self->announced >= need) cap = std::min<size_t>(cap, self->announced);
            // Out of memory: the transfer ends with a write error.
            if (!self->body.reserve(std::min<size_t>(cap, CimXml::kMaxMessageBytes))) return 0;
        }
        self->body.append(data, bytes);
        return bytes;
    }

    static size_t onRead(char* buffer, size_t size, size_t n, void* user) {
        Impl* self = static_cast<Impl*>(user);
        size_t room = size * n;
        // A body of 10 bytes with room for 4 goes out as 4, 4 and 2; a further call returns 0,
        // which libcurl takes as the end.
        size_t left = self->sendBody->size() - self->sendPos;
        size_t k = left < room ? left : room;
        std::memcpy(buffer, self->sendBody->data() + self->sendPos, k);
        self->sendPos += k;
        return k;
    }

    static size_t onHeader(char* data, size_t size, size_t n, void* user) {
        Impl* self = static_cast<Impl*>(user);
        size_t bytes = size * n;
        // libcurl's header data has no terminating NUL, so the line is built from pointer and
        // length.
        std::string line(data, bytes);
        if (line.compare(0, 5, "HTTP/") == 0) {
            // A new status line (after an interim 100 Continue, for one).
            self->contentType.clear();
            // Values from an earlier header block must not count for the final answer, above all
            // sawCimOperation, which exchange requires.
            self->cimError.clear();
            self->cimOperation.clear();
            self->sawCimOperation = false;
            self->announced = 0;
            // In "HTTP/1.1 404 Not Found" the spaces are at 8 and 12, and the reason is what
            // follows the second. A status line without a second space gives an empty reason. The
            // numeric status is taken from libcurl after the transfer.
            size_t sp1 = line.find(' ');
            size_t sp2 = sp1 == std::string::npos ? std::string::npos : line.find(' ', sp1 + 1);
            self->reason = sp2 == std::string::npos ? std::string() : trimCopy(line.substr(sp2 + 1, 512));
            return bytes;
        }
        size_t colon = line.find(':');
        // The blank line that ends the headers arrives here too. Returning the full count tells
        // libcurl to go on.
        if (colon == std::string::npos) return bytes;
        // Header names are case-insensitive in HTTP, hence the lower-case comparison. If a header
        // is repeated, the last one wins.
        std::string name = lowerCopy(trimCopy(line.substr(0, colon)));
        std::string value = trimCopy(line.substr(colon + 1));
        if (name == "content-type") {
            self->contentType = value;
        } else if (name == "cimoperation") {
            self->cimOperation = CimXml::printableText(value, 64);
            self->sawCimOperation = true;
        } else if (name == "cimerror") {
            self->cimError = CimXml::printableText(value, 256);
        } else if (name == "content-length") {
            // A length the server announces is only a hint: the first
            // reservation is capped, the body grows as it really arrives.
            unsigned long long len = std::strtoull(value.c_str(), nullptr, 10);
            const unsigned long long cap = 16ull * 1024 * 1024;
            // announced keeps the length up to the message limit, while the reservation below
            // stops at 16 MiB. onWrite later uses the larger figure to bound its growth. Text that
            // is not a number gives 0 and reserves nothing.
            self->announced = static_cast<size_t>(std::min<unsigned long long>(len, CimXml::kMaxMessageBytes));
            if (len > 0 && !self->body.reserve(static_cast<size_t>(len < cap ? len : cap))) return 0;
        }
        return bytes;
    }

    static int onVerify(int preverified, X509_STORE_CTX* store) {
        // OpenSSL calls this for each certificate of the chain. A failure found by OpenSSL stands,
        // so the user's callback can only narrow what is accepted, not widen it.
        if (!preverified) return 0;
        // Depth 0 is the server's own certificate; issuers pass without asking the callback.
        if (X509_STORE_CTX_get_error_depth(store) != 0) return 1;
        SSL* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
        SSL_CTX* ctx = ssl ? SSL_get_SSL_CTX(ssl) : nullptr;
        Impl* self = ctx ? static_cast<Impl*>(SSL_CTX_get_ex_data(ctx, sslContextIndex())) : nullptr;
        // Without a user callback the result of OpenSSL's verification alone decides.
        if (!self || !self->verify) return 1;
        X509* cert = X509_STORE_CTX_get_current_cert(store);
        SSLCertificateInfo info(nameText(cert ? X509_get_subject_name(cert) : nullptr),
                                nameText(cert ? X509_get_issuer_name(cert) : nullptr), 0,
                                timeText(cert ? X509_get0_notBefore(cert) : nullptr),
                                timeText(cert ? X509_get0_notAfter(cert) : nullptr),
                                cert ? serialText(cert) : std::string());
        bool accepted = false;
        // An exception must not travel through the C frames of OpenSSL and libcurl, so a throwing
        // callback counts as a refusal.
        try {
            accepted = self->verify(info);
        } catch (...) {
            accepted = false;
        }
        if (!accepted) {
            self->rejectedByCallback = true;
            // Gives OpenSSL a reason for the failure, since its own checks had found none for this
            // certificate.
            X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
            return 0;
        }
        return 1;
    }

    // Runs for every new TLS connection: the host name joins the chain
    // verification (so the callback sees only fully verified certificates)
    // and the callback is installed.
    static CURLcode onSslContext(CURL*, void* sslctx, void* user) {
        Impl* self = static_cast<Impl*>(user);
        SSL_CTX* ctx = static_cast<SSL_CTX*>(sslctx);
        // onVerify receives only the certificate store context; this slot is its way back to the
        // Impl object.
        SSL_CTX_set_ex_data(ctx, sslContextIndex(), self);
        X509_VERIFY_PARAM* param = SSL_CTX_get0_param(ctx);
        // An address is matched against the IP entries of the certificate and a name against its
        // host names, so the two need different calls. Length 0 tells OpenSSL to measure the
        // string itself.
        int ok = isIpLiteral(self->host) ? X509_VERIFY_PARAM_set1_ip_asc(param, self->host.c_str())
                                         : X509_VERIFY_PARAM_set1_host(param, self->host.c_str(), 0);
        // Any error code from here ends the handshake, and isTlsError counts this one as a TLS
        // failure.
        if (ok != 1) return CURLE_SSL_CERTPROBLEM;
        SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, &Impl::onVerify);
        return CURLE_OK;
    }

    // ---- set-up

    void configure(CURL* h) {
        curl_easy_setopt(h, CURLOPT_URL, url().c_str());
        // Keeps libcurl from using signals for its time-outs, which would disturb a program with
        // several threads.
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
        curl_easy_setopt(h, CURLOPT_PROXY, "");  // never through an environment proxy
        // A redirect is not followed; its status is not 200, so exchange reports it as an HTTP
        // error.
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(h, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
        curl_easy_setopt(h, CURLOPT_TCP_NODELAY, 1L);
        // Large answers arrive in fewer, larger reads.
        curl_easy_setopt(h, CURLOPT_BUFFERSIZE, 256L * 1024);
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeoutMs));
        curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeoutMs));
        if (https) {
            // Every new connection makes a full handshake, so every
            // connection passes the verification callback.
            curl_easy_setopt(h, CURLOPT_SSL_SESSIONID_CACHE, 0L);
            curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
            curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
            if (!trustStore.empty()) {
                struct stat st;
                // A directory and a bundle file need different options. The other option is set to
                // null in each case, so that libcurl's built-in default for it does not add
                // further authorities.
                if (stat(trustStore.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
                    curl_easy_setopt(h, CURLOPT_CAPATH, trustStore.c_str());
                    curl_easy_setopt(h, CURLOPT_CAINFO, nullptr);
                } else {
                    curl_easy_setopt(h, CURLOPT_CAINFO, trustStore.c_str());
                    curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
                }
            }
            curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, &Impl::onSslContext);
            curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, this);
        }
    }

    // Splits libcurl's results into TLS failures and the rest. This decides the wording in
    // throwConnectFailure, and whether exchange reports a connection failure or a lost answer.
    bool isTlsError(CURLcode c) const {
        switch (c) {
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_USE_SSL_FAILED: return true;
        default: return false;
        }
    }

    std::string curlText(CURLcode c) const {
        // The error buffer usually says more than the general text for the code, but libcurl may
        // leave it empty. Both go through clean, since either can contain the watched words.
        return clean(errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(c)));
    }

    // Failures of setting up the connection (at connect, or when the
    // persistent connection has to be made again before a request).
    [[noreturn]] void throwConnectFailure(CURLcode c) {
        // Only the second message starts with "Connection failed", one of the words that clean
        // keeps out of library texts. A TLS failure is thus not mistaken for an unreachable server
        // by a caller that looks for it.
        if (isTlsError(c)) {
            std::string why = rejectedByCallback ? "the certificate verification callback rejected the certificate"
                                                 : curlText(c);
            throw CannotConnectException(String("TLS session with CIM server " + where() + " not established: " + why));
        }
        throw CannotConnectException(String("Connection failed: cannot connect to CIM server " + where() + " (" +
                                            curlText(c) + ")"));
    }

    // Makes the TCP connection, and with https the TLS handshake, without sending a request. User
    // name and password are not tested here; a wrong password shows up with the first operation.
    void probe() {
        CURL* h = curl_easy_init();
        if (!h) throw Exception("the HTTP library could not create a handle");
        errbuf[0] = 0;
        rejectedByCallback = false;
        configure(h);
        curl_easy_setopt(h, CURLOPT_CONNECT_ONLY, 1L);
        CURLcode c = curl_easy_perform(h);
        // The handle is freed before the result is judged, because throwConnectFailure does not
        // return. The error text survives in errbuf, which belongs to this object.
        curl_easy_cleanup(h);
        if (c != CURLE_OK) throwConnectFailure(c);
    }

    void connect(const String& h, Uint32 p, bool tls, const String& store, SSLCertificateVerifyFunction cb,
                 const String& u, const String& pw) {
        if (connected) throw AlreadyConnectedException();
        const std::string& hs = h.str();
        // The host is pasted into the URL, so characters that would end or split its host part are
        // refused. The message quotes at most 64 characters of it.
        if (hs.empty() || hs.find_first_of("/?#@\\ \t\r\n[]") != std::string::npos || hs.size() > 255)
            throw CannotConnectException(String("invalid CIM server host name [" + hs.substr(0, 64) + "]"));
        // The loop variable is unsigned so that bytes from 0x80 up do not turn negative and fall
        // under the control character test.
        for (unsigned char ch : hs)
            if (ch < 0x20 || ch == 0x7F) throw CannotConnectException("invalid CIM server host name");
        if (p == 0 || p > 65535)
            throw CannotConnectException(String("invalid CIM server port " + std::to_string(p)));
        initCurl();
        host = hs;
        port = p;
        https = tls;
        trustStore = store.str();
        verify = cb;
        user = u.str();
        password = pw.str();
        // Checked ahead of the handshake so that a missing path gets a message of its own. Only
        // existence is tested here; the contents are read by the TLS library later.
        if (tls && !trustStore.empty()) {
            struct stat st;
            if (stat(trustStore.c_str(), &st) != 0)
                throw CannotConnectException(String("TLS trust store [" + trustStore + "] not found"));
        }
        try {
            probe();
        } catch (...) {
            // clear() alone would only set the length to 0, so the characters are overwritten
            // first. connected is still false at this point, and connect can be called again.
            password.assign(password.size(), '\0');
            password.clear();
            throw;
        }
        closeHandle();
        curl = curl_easy_init();
        if (!curl) throw Exception("the HTTP library could not create a handle");
        // Set last, so that a throw in any step above leaves the client unconnected.
        connected = true;
    }

    // Host, user and time-out stay as they are; connect overwrites the first two. Calling this
    // without a connection changes nothing, since closeHandle accepts a null handle.
    void disconnect() {
        closeHandle();
        connected = false;
        password.assign(password.size(), '\0');
        password.clear();
    }

    // ---- one request

    [[noreturn]] void throwTimeout(const std::string& method) {
        throw ConnectionTimeoutException(String("CIM operation " + method + " timed out: no answer from " + where() +
                                                " within " + std::to_string(timeoutMs) + " ms"));
    }

    // The whole call, decoding included, is bounded by the time-out.
    CimXml::Response exchange(CimXml::Request& rq) {
        if (!connected || !curl) throw NotConnectedException();
        // Fixed before encoding, so time spent on encoding and transfer is taken from what the
        // decoder may use. libcurl applies timeoutMs to the transfer separately.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        // The answer's text is freed on every way out.
        struct BodyGuard {
            AnswerBuffer& b;
            ~BodyGuard() { b.release(); }
        } bodyGuard{body};
        rq.messageId = String(std::to_string(nextMessageId++));
        const std::string method = rq.wireMethodName().str();
        std::string requestBody = CimXml::encodeRequest(rq);

        struct curl_slist* headers = nullptr;
        auto add = [&](const std::string& h) { headers = curl_slist_append(headers, h.c_str()); };
        add("Content-Type: application/xml; charset=\"utf-8\"");
        add("Accept: application/xml, text/xml");
        add("CIMProtocolVersion: 1.0");
        add("CIMOperation: MethodCall");
        add("CIMMethod: " + CimXml::percentEncode(method));
        add("CIMObject: " + CimXml::cimObjectHeader(rq));
        // A header without a value removes the one libcurl would add itself. Otherwise it could
        // send "Expect: 100-continue" for larger bodies and wait for an interim answer first.
        add("Expect:");
        // libcurl does not copy the list, so it must stay alive until the transfer is over. The
        // guard also frees it on the throwing paths below.
        std::unique_ptr<curl_slist, void (*)(curl_slist*)> guard(headers, curl_slist_free_all);

        CURL* h = curl;
        // Drops all options of the previous request, including its header list that is already
        // freed, but keeps the open connection for reuse. Everything needed must therefore be set
        // again afterwards.
        curl_easy_reset(h);
        configure(h);
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(h, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
        curl_easy_setopt(h, CURLOPT_USERNAME, user.c_str());
        curl_easy_setopt(h, CURLOPT_PASSWORD, password.c_str());
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(requestBody.size()));
        // The body is handed over by a read callback without a seek
        // callback: libcurl cannot send it a second time, so a request whose
        // answer was lost on a reused connection fails instead of being
        // repeated behind the caller's back.
        curl_easy_setopt(h, CURLOPT_READFUNCTION, &Impl::onRead);
        curl_easy_setopt(h, CURLOPT_READDATA, this);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Impl::onWrite);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &Impl::onHeader);
        curl_easy_setopt(h, CURLOPT_HEADERDATA, this);

        // The callbacks write these fields, so they are cleared before the transfer starts. A
        // stale CIMError or content type would otherwise be taken for part of the new answer.
        body.release();
        announced = 0;
        status = 0;
        reason.clear();
        contentType.clear();
        cimError.clear();
        cimOperation.clear();
        sawCimOperation = false;
        sendBody = &requestBody;
        sendPos = 0;
        tooLarge = false;
        rejectedByCallback = false;
        // libcurl does not fill the buffer for every error; an old text left here would be
        // reported as the cause.
        errbuf[0] = 0;

        CURLcode c = curl_easy_perform(h);
        sendBody = nullptr;
        if (c != CURLE_OK) {
            switch (c) {
            // The throw helpers are declared noreturn, so these cases need no break and do not run
            // into the next one.
            case CURLE_OPERATION_TIMEDOUT: throwTimeout(method);
            case CURLE_COULDNT_CONNECT:
            // The kept connection may have been closed in the meantime and libcurl then connects
            // anew, so even a request can fail in this way.
            case CURLE_COULDNT_RESOLVE_HOST: throwConnectFailure(c);
            case CURLE_WRITE_ERROR:
                if (tooLarge)
                    throw CIMClientResponseException(String("answer to " + method + " exceeds " +
                                                            std::to_string(CimXml::kMaxMessageBytes) + " bytes"));
                // A write error without tooLarge means that memory ran out in a callback; it is
                // reported as a lost answer below.
                break;
            default:
                if (isTlsError(c)) throwConnectFailure(c);
                break;
            }
            throw CIMClientResponseException(String("answer to " + method + " from " + where() +
                                                    " lost; the request was not repeated (" + curlText(c) + ")"));
        }
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        // Only 200 carries a CIM answer. For any other status the body is ignored and the CIMError
        // header, if sent, becomes the detail.
        if (status != 200) {
            std::string detail = cimError.empty() ? std::string() : "CIMError: " + cimError;
            throw CIMClientHTTPErrorException(static_cast<Uint32>(status), String(reason), String(detail));
        }
        // The headers are checked before decoding, so a login page in HTML, for example, is
        // reported by its content type and not as an XML error.
        if (!CimXml::isXmlMediaType(contentType))
            throw CIMClientResponseException(String("answer to " + method + " from " + where() +
                                                    " is not CIM-XML (content type [" +
                                                    clean(CimXml::printableText(contentType, 64)) + "])"));
        // DSP0200: an answer says it is one.
        if (!sawCimOperation || !String::equalNoCase(String(cimOperation), "MethodResponse"))
            throw CIMClientResponseException(String("answer to " + method + " from " + where() +
                                                    " is not a CIM operation response (CIMOperation header [" +
                                                    clean(cimOperation) + "])"));
        try {
            // Gives the decoder a valid address even for an empty body, whose data pointer is
            // null.
            char none = 0;
            // body.checked() tells the decoder how much append has already checked, and the
            // deadline lets it give up on a slow decode.
            return CimXml::decodeResponse(body.size() ? body.data() : &none, body.size(), rq.op, String(method),
                                          &deadline, body.checked());
        } catch (const ConnectionTimeoutException&) {
            // The decoder's time-out is replaced by the same message as one in the transfer, with
            // operation, server and limit.
            throwTimeout(method);
        }
    }
};

CIMClient::CIMClient() : _impl(new Impl) {}
// Defined here because Impl is a complete type only from this point on.
CIMClient::~CIMClient() = default;

void CIMClient::connect(const String& host, Uint32 portNumber, const String& userName, const String& password) {
    _impl->connect(host, portNumber, false, String(), nullptr, userName, password);
}

void CIMClient::connect(const String& host, Uint32 portNumber, const SSLContext& sslContext, const String& userName,
                        const String& password) {
    // An empty trust store means libcurl's default authorities, and a null callback means no check
    // beyond OpenSSL's.
    _impl->connect(host, portNumber, true, sslContext.getTrustStore(), sslContext.getVerifyFunction(), userName,
                   password);
}

void CIMClient::disconnect() { _impl->disconnect(); }
Boolean CIMClient::isConnected() const { return _impl->connected; }
void CIMClient::setTimeout(Uint32 ms) {
    // Every call must end: a time-out of 0 (no limit in the HTTP library)
    // is refused and the current one kept.
    if (ms == 0) throw Exception("a CIM client time-out of 0 ms is not allowed");
    // Used by the next connect or operation; a transfer already running has its limits set.
    _impl->timeoutMs = ms;
}
Uint32 CIMClient::getTimeout() const { return _impl->timeoutMs; }

namespace {
// Sets the two fields common to all operations. Fields that an operation does not assign keep the
// defaults of CimXml::Request.
CimXml::Request newRequest(CimXml::Operation op, const CIMNamespaceName& ns) {
    CimXml::Request rq;
    rq.op = op;
    rq.nameSpace = ns;
    return rq;
}
}  // namespace

CIMInstance CIMClient::getInstance(const CIMNamespaceName& nameSpace, const CIMObjectPath& instanceName,
                                   Boolean localOnly, Boolean includeQualifiers, Boolean includeClassOrigin,
                                   const CIMPropertyList& propertyList) {
    CimXml::Request rq = newRequest(CimXml::Operation::GetInstance, nameSpace);
    rq.objectName = instanceName;
    rq.localOnly = localOnly;
    rq.includeQualifiers = includeQualifiers;
    rq.includeClassOrigin = includeClassOrigin;
    rq.propertyList = propertyList;
    CimXml::Response rs = _impl->exchange(rq);
    CIMInstance inst = rs.instances[0];
    // The result carries the path the caller asked for, replacing any path the decoded instance
    // had.
    inst.setPath(instanceName);
    return inst;
}

Array<CIMInstance> CIMClient::enumerateInstances(const CIMNamespaceName& nameSpace, const CIMName& className,
                                                 Boolean deepInheritance, Boolean localOnly,
                                                 Boolean includeQualifiers, Boolean includeClassOrigin,
                                                 const CIMPropertyList& propertyList) {
    CimXml::Request rq = newRequest(CimXml::Operation::EnumerateInstances, nameSpace);
    rq.className = className;
    rq.deepInheritance = deepInheritance;
    rq.localOnly = localOnly;
    rq.includeQualifiers = includeQualifiers;
    rq.includeClassOrigin = includeClassOrigin;
    rq.propertyList = propertyList;
    // The member of a temporary Response can be moved out, so a large result need not be copied if
    // Array supports moving.
    return _impl->exchange(rq).instances;
}

Array<CIMObjectPath> CIMClient::enumerateInstanceNames(const CIMNamespaceName& nameSpace, const CIMName& className) {
    CimXml::Request rq = newRequest(CimXml::Operation::EnumerateInstanceNames, nameSpace);
    rq.className = className;
    return _impl->exchange(rq).names;
}

Array<CIMObject> CIMClient::associators(const CIMNamespaceName& nameSpace, const CIMObjectPath& objectName,
                                        const CIMName& assocClass, const CIMName& resultClass, const String& role,
                                        const String& resultRole, Boolean includeQualifiers,
                                        Boolean includeClassOrigin, const CIMPropertyList& propertyList) {
    // An associators request starts from one object: assocClass and role describe the link,
    // resultClass and resultRole the far end.
    CimXml::Request rq = newRequest(CimXml::Operation::Associators, nameSpace);
    rq.objectName = objectName;
    rq.assocClass = assocClass;
    rq.resultClass = resultClass;
    rq.role = role;
    rq.resultRole = resultRole;
    rq.includeQualifiers = includeQualifiers;
    rq.includeClassOrigin = includeClassOrigin;
    rq.propertyList = propertyList;
    return _impl->exchange(rq).objects;
}

Array<CIMObjectPath> CIMClient::associatorNames(const CIMNamespaceName& nameSpace, const CIMObjectPath& objectName,
                                                const CIMName& assocClass, const CIMName& resultClass,
                                                const String& role, const String& resultRole) {
    CimXml::Request rq = newRequest(CimXml::Operation::AssociatorNames, nameSpace);
    rq.objectName = objectName;
    rq.assocClass = assocClass;
    rq.resultClass = resultClass;
    rq.role = role;
    rq.resultRole = resultRole;
    return _impl->exchange(rq).names;
}

Array<CIMObject> CIMClient::references(const CIMNamespaceName& nameSpace, const CIMObjectPath& objectName,
                                       const CIMName& resultClass, const String& role, Boolean includeQualifiers,
                                       Boolean includeClassOrigin, const CIMPropertyList& propertyList) {
    CimXml::Request rq = newRequest(CimXml::Operation::References, nameSpace);
    rq.objectName = objectName;
    rq.resultClass = resultClass;
    rq.role = role;
    rq.includeQualifiers = includeQualifiers;
    rq.includeClassOrigin = includeClassOrigin;
    rq.propertyList = propertyList;
    return _impl->exchange(rq).objects;
}

Array<CIMObjectPath> CIMClient::referenceNames(const CIMNamespaceName& nameSpace, const CIMObjectPath& objectName,
                                               const CIMName& resultClass, const String& role) {
    CimXml::Request rq = newRequest(CimXml::Operation::ReferenceNames, nameSpace);
    rq.objectName = objectName;
    rq.resultClass = resultClass;
    rq.role = role;
    return _impl->exchange(rq).names;
}

void CIMClient::modifyInstance(const CIMNamespaceName& nameSpace, const CIMInstance& modifiedInstance,
                               Boolean includeQualifiers, const CIMPropertyList& propertyList) {
    CimXml::Request rq = newRequest(CimXml::Operation::ModifyInstance, nameSpace);
    rq.modifiedInstance = modifiedInstance;
    rq.includeQualifiers = includeQualifiers;
    rq.propertyList = propertyList;
    // There is no result to return; a normal return from exchange means success, and failures
    // arrive as exceptions.
    _impl->exchange(rq);
}

void CIMClient::deleteInstance(const CIMNamespaceName& nameSpace, const CIMObjectPath& instanceName) {
    CimXml::Request rq = newRequest(CimXml::Operation::DeleteInstance, nameSpace);
    rq.objectName = instanceName;
    _impl->exchange(rq);
}

CIMValue CIMClient::invokeMethod(const CIMNamespaceName& nameSpace, const CIMObjectPath& instanceName,
                                 const CIMName& methodName, const Array<CIMParamValue>& inParameters,
                                 Array<CIMParamValue>& outParameters) {
    CimXml::Request rq = newRequest(CimXml::Operation::InvokeMethod, nameSpace);
    rq.objectName = instanceName;
    rq.methodName = methodName;
    rq.inParameters = inParameters;
    CimXml::Response rs = _impl->exchange(rq);
    // Replaces what the caller's array held and does not append to it. If exchange throws, this
    // line is not reached and the array stays as it was.
    outParameters = rs.outParameters;
    // A method without a return value gives a default-constructed CIMValue, not an error.
    return rs.hasReturnValue ? rs.returnValue : CIMValue();
}

}  // namespace Pegasus
