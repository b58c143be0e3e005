// Why a broker's certificate is refused, in words an integrator can act on.
// libmosquitto only tells that the certificate failed verification, which
// reads the same for a certificate made for another host name and for one
// signed by a CA that is not trusted. This makes one short TLS handshake of
// its own with the broker, without checking anything, takes the
// certificates the broker shows and checks them as the link does (against
// the CA file or the system's CAs, then against the host's name), to say
// which check fails. OpenSSL's, used on the link's thread only.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace kvn {

// Why the certificate of the broker at host:port is refused, checked against
// caFile (empty: the system's CAs in /etc/ssl/certs), without a full stop:
// a certificate for other names (naming them and host), one that no trusted
// CA signed (naming the CA file and OpenSSL's reason), or OpenSSL's reason
// for another failure (expired, not yet valid, ...). Nullopt when it cannot
// tell: the broker is not reached or shows no certificate within budget, or
// its certificate passes both checks. Gives up as soon as cancelled() is
// true; it is asked every few tens of milliseconds.
std::optional<std::string> BrokerCertificateProblem(const std::string& host, int port,
                                                    const std::string& caFile,
                                                    std::chrono::milliseconds budget,
                                                    const std::function<bool()>& cancelled);

}  // namespace kvn
