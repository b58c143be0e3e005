#include "mqtt/tls_diagnosis.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <utility>
#include <vector>

namespace kvn {

namespace {

using Clock = std::chrono::steady_clock;

// How often a wait for the network asks whether to give up.
constexpr auto kSlice = std::chrono::milliseconds(50);
// The names of a certificate told at most; a certificate may carry hundreds.
constexpr std::size_t kNamesTold = 8;

template <auto Free>
struct Freer {
  template <class T>
  void operator()(T* p) const {
    Free(p);
  }
};
template <class T, auto Free>
using Owned = std::unique_ptr<T, Freer<Free>>;

// A socket, closed when it goes.
class Socket {
 public:
  Socket() = default;
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  Socket(Socket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Socket& operator=(Socket&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

// Waits until fd is ready for events; false when the time is up, the caller
// gives up or poll fails.
bool Wait(int fd, short events, Clock::time_point until, const std::function<bool()>& cancelled) {
  for (;;) {
    if (cancelled()) return false;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, events, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(std::min(left, kSlice).count()));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

// A TCP connection to host:port, each of its addresses tried in turn; an
// invalid socket when none answers in time. The name was looked up by the
// library a moment before; an address is not looked up.
Socket Connect(const std::string& host, int port, Clock::time_point until,
               const std::function<bool()>& cancelled) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return {};
  const Owned<addrinfo, freeaddrinfo> addresses(found);
  for (const addrinfo* a = found; a; a = a->ai_next) {
    Socket s(::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol));
    if (s.fd() < 0) continue;
    if (::connect(s.fd(), a->ai_addr, a->ai_addrlen) == 0) return s;
    if (errno == EINPROGRESS && Wait(s.fd(), POLLOUT, until, cancelled)) {
      int error = 0;
      socklen_t size = sizeof error;
      if (::getsockopt(s.fd(), SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0) return s;
    }
    if (cancelled() || Clock::now() >= until) break;
  }
  return {};
}

bool IsAddress(const std::string& host) {
  in6_addr address{};
  return ::inet_pton(AF_INET, host.c_str(), &address) == 1 ||
         ::inet_pton(AF_INET6, host.c_str(), &address) == 1;
}

// A name from a certificate as it may be shown: control characters, which a
// certificate may carry into the user's terminal or log, become '?'.
std::string Printable(const unsigned char* data, int length) {
  std::string text(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  return text;
}

// The names the certificate is for: its subjectAltName's DNS names and IP
// addresses, or its subject's CN when it has none of those.
std::vector<std::string> Names(X509* leaf) {
  std::vector<std::string> names;
  const Owned<GENERAL_NAMES, GENERAL_NAMES_free> alternatives(
      static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(leaf, NID_subject_alt_name, nullptr, nullptr)));
  for (int i = 0; alternatives && i < sk_GENERAL_NAME_num(alternatives.get()); ++i) {
    const GENERAL_NAME* name = sk_GENERAL_NAME_value(alternatives.get(), i);
    if (name->type == GEN_DNS) {
      names.push_back(
          Printable(ASN1_STRING_get0_data(name->d.dNSName), ASN1_STRING_length(name->d.dNSName)));
    } else if (name->type == GEN_IPADD) {
      const int length = ASN1_STRING_length(name->d.iPAddress);
      char text[INET6_ADDRSTRLEN] = {};
      if ((length == 4 || length == 16) &&
          ::inet_ntop(length == 4 ? AF_INET : AF_INET6, ASN1_STRING_get0_data(name->d.iPAddress),
                      text, sizeof text))
        names.emplace_back(text);
    }
  }
  if (!names.empty()) return names;
  X509_NAME* subject = X509_get_subject_name(leaf);
  const int cn = subject ? X509_NAME_get_index_by_NID(subject, NID_commonName, -1) : -1;
  unsigned char* utf8 = nullptr;
  const int length =
      cn < 0
          ? -1
          : ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, cn)));
  if (length >= 0) names.push_back(Printable(utf8, length));
  OPENSSL_free(utf8);
  return names;
}

std::string NamesText(const std::vector<std::string>& names) {
  if (names.empty()) return "no host name";
  std::string text;
  for (std::size_t i = 0; i < names.size() && i < kNamesTold; ++i)
    text += (i == 0 ? "" : ", ") + names[i];
  if (names.size() > kNamesTold)
    text += " and " + std::to_string(names.size() - kNamesTold) + " more";
  return text;
}

// Verify failures that mean no CA of the store signed the chain.
bool Untrusted(int error) {
  switch (error) {
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_CERT_UNTRUSTED:
      return true;
    default:
      return false;
  }
}

// The broker's chain (its certificate first) checked as the link checks it:
// against the CA file or the system's CAs, at the TLS connection's security
// level, for a server; then for host.
std::optional<std::string> Judge(STACK_OF(X509) * chain, int securityLevel, const std::string& host,
                                 const std::string& caFile) {
  if (!chain || sk_X509_num(chain) == 0) return std::nullopt;
  X509* leaf = sk_X509_value(chain, 0);
  const Owned<X509_STORE, X509_STORE_free> store(X509_STORE_new());
  const Owned<X509_STORE_CTX, X509_STORE_CTX_free> check(X509_STORE_CTX_new());
  if (!store || !check) return std::nullopt;
  const bool loaded = caFile.empty()
                          ? X509_STORE_load_locations(store.get(), nullptr, "/etc/ssl/certs") == 1
                          : X509_STORE_load_locations(store.get(), caFile.c_str(), nullptr) == 1;
  if (!loaded || X509_STORE_CTX_init(check.get(), store.get(), leaf, chain) != 1)
    return std::nullopt;
  X509_STORE_CTX_set_default(check.get(), "ssl_server");
  X509_VERIFY_PARAM_set_auth_level(X509_STORE_CTX_get0_param(check.get()), securityLevel);
  if (X509_verify_cert(check.get()) != 1) {
    const int error = X509_STORE_CTX_get_error(check.get());
    const std::string why = X509_verify_cert_error_string(error);
    if (!Untrusted(error)) return "the broker's certificate is refused: " + why;
    return "the broker's certificate is not signed by " +
           (caFile.empty() ? std::string("one of the system's CAs in /etc/ssl/certs")
                           : "a CA in the CA file " + caFile) +
           " (" + why + ")";
  }
  const bool forHost = IsAddress(host)
                           ? X509_check_ip_asc(leaf, host.c_str(), 0) == 1
                           : X509_check_host(leaf, host.data(), host.size(), 0, nullptr) == 1;
  if (forHost) return std::nullopt;
  return "the broker's certificate is for " + NamesText(Names(leaf)) + ", not for " + host;
}

// The handshake, and the broker's certificates judged.
std::optional<std::string> Probe(const std::string& host, int port, const std::string& caFile,
                                 Clock::time_point until, const std::function<bool()>& cancelled) {
  const Socket socket = Connect(host, port, until, cancelled);
  if (socket.fd() < 0) return std::nullopt;
  const Owned<SSL_CTX, SSL_CTX_free> context(SSL_CTX_new(TLS_client_method()));
  if (!context) return std::nullopt;
  // Nothing is checked during the handshake, so that it completes and the
  // broker's certificates can be checked here, one check at a time.
  SSL_CTX_set_verify(context.get(), SSL_VERIFY_NONE, nullptr);
  SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION);
  const Owned<SSL, SSL_free> ssl(SSL_new(context.get()));
  if (!ssl || SSL_set_fd(ssl.get(), socket.fd()) != 1) return std::nullopt;
  // The name the library sends too (SNI), for a broker that serves several.
  if (!IsAddress(host))
    SSL_ctrl(ssl.get(), SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
             const_cast<char*>(host.c_str()));
  for (;;) {
    const int done = SSL_connect(ssl.get());
    if (done == 1) break;
    const int want = SSL_get_error(ssl.get(), done);
    const short events = want == SSL_ERROR_WANT_READ    ? POLLIN
                         : want == SSL_ERROR_WANT_WRITE ? POLLOUT
                                                        : 0;
    // A broker that ends the handshake after showing its certificate (one
    // that asks for the client's) still has it checked.
    if (events == 0 || !Wait(socket.fd(), events, until, cancelled)) break;
  }
  return Judge(SSL_get_peer_cert_chain(ssl.get()), SSL_get_security_level(ssl.get()), host, caFile);
}

}  // namespace

std::optional<std::string> BrokerCertificateProblem(const std::string& host, int port,
                                                    const std::string& caFile,
                                                    std::chrono::milliseconds budget,
                                                    const std::function<bool()>& cancelled) {
  // The thread's queue of OpenSSL errors is the library's too: SSL_get_error
  // would take what the library left there for the handshake's own, and the
  // library would report what the handshake leaves.
  ERR_clear_error();
  std::optional<std::string> problem = Probe(host, port, caFile, Clock::now() + budget, cancelled);
  ERR_clear_error();
  return problem;
}

}  // namespace kvn
