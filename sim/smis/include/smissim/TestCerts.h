// Test certificates for HTTPS runs of the simulated provider, made with the
// openssl command: a throw-away CA and a server certificate signed by it,
// valid for "localhost" and 127.0.0.1.
#pragma once

#include <string>

namespace smissim {

struct TestCertificates {
    std::string caCert;      // PEM, the trust anchor clients use
    std::string serverCert;  // PEM, signed by caCert
    std::string serverKey;   // PEM, unencrypted, mode 0600
};

// Writes the files into `dir` (which must exist). Throws std::runtime_error
// when openssl is missing or fails.
TestCertificates makeTestCertificates(const std::string& dir);

}  // namespace smissim
