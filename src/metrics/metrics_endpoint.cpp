/*
 * Serves the metrics over HTTP with libmicrohttpd, on a listening socket this code binds itself.
 * Listen parses the address, sizes the connection limit to the process's file limit, opens the
 * socket, and starts the daemon on its own epoll thread with an Answerer as the handler's context.
 * Answerer::answer takes only GET or HEAD at /metrics. It joins the served families with its own
 * scrape counters, serializes them as text and gzips the body when the client accepts it. It then
 * counts bytes, scrapes and latency for the next scrape. The destructor stops the daemon before
 * the Answerer it calls is destroyed with the members.
 */
#include "metrics/metrics_endpoint.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <prometheus/counter.h>
#include <prometheus/registry.h>
#include <prometheus/summary.h>
#include <prometheus/text_serializer.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "metrics/accept_encoding.h"
#include "metrics/metrics_option.h"

namespace kvn {

namespace {

// Files the program keeps open besides the endpoint's connections: the
// board, the log, the display's connection, the libraries.
constexpr unsigned kOwnFiles = 256;

// Room in the process's file limit for the endpoint's connections: the soft
// limit is raised as far as the hard limit allows (nothing here waits with
// select, whose sets end at 1024), and the connections held are as many as
// fit below it.
unsigned RoomForConnections() {
  constexpr rlim_t wanted = MetricsEndpoint::kConnectionLimit + kOwnFiles;
  rlimit files{};
  // If the limit cannot be read, a fixed 64 connections are allowed.
  if (getrlimit(RLIMIT_NOFILE, &files) != 0) return 64;
  // A soft limit that is infinite or already large enough is left alone; otherwise it is raised to
  // wanted, or to the hard limit when that is lower.
  if (files.rlim_cur != RLIM_INFINITY && files.rlim_cur < wanted) {
    rlimit raised = files;
    raised.rlim_cur =
        files.rlim_max == RLIM_INFINITY ? wanted : std::min<rlim_t>(files.rlim_max, wanted);
    // If raising fails, files keeps the old limits and the count below is worked out from them.
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) files = raised;
  }
  if (files.rlim_cur == RLIM_INFINITY || files.rlim_cur >= wanted)
    return MetricsEndpoint::kConnectionLimit;
  // When the limit stays below wanted, the program's own files are set aside first: a soft limit
  // of 1024 leaves 1024 - 256 = 768 connections, while 400 (not above 512) is halved to 200.
  return static_cast<unsigned>(files.rlim_cur > 2 * kOwnFiles ? files.rlim_cur - kOwnFiles
                                                               : files.rlim_cur / 2);
}

// A listening socket at the address, or the system's reason why not.
int ListeningSocket(const ListenAddress& address, std::string& error) {
  // The address was already checked by ParseListenAddress in Listen, so inet_pton's result is not
  // tested again here.
  sockaddr_storage storage{};
  socklen_t length = 0;
  if (address.ipv6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&storage);
    a->sin6_family = AF_INET6;
    // Port 0 lets the system choose; BoundPort reads back the port it picked.
    a->sin6_port = htons(static_cast<std::uint16_t>(address.port));
    inet_pton(AF_INET6, address.host.c_str(), &a->sin6_addr);
    length = sizeof(sockaddr_in6);
  } else {
    auto* a = reinterpret_cast<sockaddr_in*>(&storage);
    a->sin_family = AF_INET;
    a->sin_port = htons(static_cast<std::uint16_t>(address.port));
    inet_pton(AF_INET, address.host.c_str(), &a->sin_addr);
    length = sizeof(sockaddr_in);
  }
  // Non-blocking, and close-on-exec so that a started child does not inherit the listening socket.
  const int fd = socket(storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = std::strerror(errno);
    return -1;
  }
  const int on = 1;
  // SO_REUSEADDR lets a restarted program bind the port again while old connections linger in
  // TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&storage), length) != 0 ||
      listen(fd, SOMAXCONN) != 0) {
    // errno is read before close, so the reason given is bind's or listen's.
    error = std::strerror(errno);
    close(fd);
    return -1;
  }
  return fd;
}

// Returns 0 when the name cannot be read; the family of the returned address decides which port
// field is read.
int BoundPort(int fd) {
  sockaddr_storage storage{};
  socklen_t length = sizeof storage;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length) != 0) return 0;
  return ntohs(storage.ss_family == AF_INET6
                   ? reinterpret_cast<const sockaddr_in6*>(&storage)->sin6_port
                   : reinterpret_cast<const sockaddr_in*>(&storage)->sin_port);
}

// The text in gzip's format, at zlib's fastest level.
std::optional<std::string> Gzipped(const std::string& text) {
  // Window bits of 15 + 16 ask zlib for a gzip header and trailer instead of the zlib wrapper;
  // memory level 8 is zlib's default.
  z_stream stream{};
  if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return std::nullopt;
  // deflateBound gives the largest possible output for this input, so a single deflate with
  // Z_FINISH has room to finish; any other result counts as failure.
  std::string out(deflateBound(&stream, text.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&stream, Z_FINISH);
  // Shrinks the buffer to the bytes actually written before the stream is released.
  out.resize(stream.total_out);
  deflateEnd(&stream);
  // On failure the caller sends the plain text instead.
  if (result != Z_STREAM_END) return std::nullopt;
  return out;
}

}  // namespace

// The metrics, with the endpoint's own count of what it served.
struct MetricsEndpoint::Answerer {
  // The three counter references point into registry, which must therefore be built first;
  // declaring registry before bytes, scrapes and latencies makes it so.
  explicit Answerer(std::shared_ptr<prometheus::Collectable> served)
      : collectable(std::move(served)),
        bytes(prometheus::BuildCounter()
                  .Name("exposer_transferred_bytes_total")
                  .Help("Transferred bytes to metrics services")
                  .Register(registry)
                  .Add({})),
        scrapes(prometheus::BuildCounter()
                    .Name("exposer_scrapes_total")
                    .Help("Number of times metrics were scraped")
                    .Register(registry)
                    .Add({})),
        latencies(prometheus::BuildSummary()
                      .Name("exposer_request_latencies")
                      .Help("Latencies of serving scrape requests, in microseconds")
                      .Register(registry)
                      .Add({}, prometheus::Summary::Quantiles{
                                   {0.5, 0.05}, {0.9, 0.01}, {0.99, 0.001}})) {}

  MHD_Result answer(MHD_Connection* connection, std::string_view path, std::string_view method);

  // Shared ownership keeps the served collectable alive as long as the answerer, whichever side
  // lets go first.
  std::shared_ptr<prometheus::Collectable> collectable;
  prometheus::Registry registry;
  prometheus::Counter& bytes;
  prometheus::Counter& scrapes;
  prometheus::Summary& latencies;
};

namespace {

// The answer, with the headers whose value is not null.
MHD_Result Send(MHD_Connection* connection, unsigned status, const std::string& body,
                std::initializer_list<std::pair<const char*, const char*>> headers) {
  // MUST_COPY gives the response its own copy, so body may be freed as soon as Send returns.
  MHD_Response* response = MHD_create_response_from_buffer(
      body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY);
  if (!response) return MHD_NO;
  for (const auto& [name, value] : headers)
    if (value) MHD_add_response_header(response, name, value);
  const MHD_Result queued = MHD_queue_response(connection, status, response);
  // Destroying the response here only drops this reference; the queued response stays with the
  // connection until it is sent.
  MHD_destroy_response(response);
  return queued;
}

// libmicrohttpd's handler signature; upload data and the per-request pointer are unused, and the
// request is answered from its path and method alone.
MHD_Result Answer(void* answerer, MHD_Connection* connection, const char* url,
                  const char* method, const char*, const char*, std::size_t*, void**) {
  return static_cast<MetricsEndpoint::Answerer*>(answerer)->answer(connection, url, method);
}

}  // namespace

MHD_Result MetricsEndpoint::Answerer::answer(MHD_Connection* connection, std::string_view path,
                                             std::string_view method) {
  constexpr const char* kText = "text/plain; charset=utf-8";
  // Only the exact path matches, so "/metrics/" gets 404.
  if (path != "/metrics")
    return Send(connection, MHD_HTTP_NOT_FOUND, "Not Found\n", {{"Content-Type", kText}});
  if (method != "GET" && method != "HEAD") {
    return Send(connection, MHD_HTTP_METHOD_NOT_ALLOWED, "Method Not Allowed\n",
                {{"Content-Type", kText}, {"Allow", "GET, HEAD"}});
  }
  // Latency covers collecting, serializing and compressing, up to the point where the response is
  // queued, not the time spent sending it.
  const auto start = std::chrono::steady_clock::now();
  std::vector<prometheus::MetricFamily> families = collectable->Collect();
  // The endpoint's own counters follow the served families and show the counts up to the previous
  // scrape.
  std::vector<prometheus::MetricFamily> own = registry.Collect();
  families.insert(families.end(), std::make_move_iterator(own.begin()),
                  std::make_move_iterator(own.end()));
  std::string body = prometheus::TextSerializer().Serialize(families);
  bool gzipped = false;
  if (AcceptsGzip(MHD_lookup_connection_value(connection, MHD_HEADER_KIND,
                                              MHD_HTTP_HEADER_ACCEPT_ENCODING))) {
    // If compression fails, the plain text is sent without Content-Encoding.
    if (std::optional<std::string> packed = Gzipped(body)) {
      body = std::move(*packed);
      gzipped = true;
    }
  }
  constexpr const char* kExposition = "text/plain; version=0.0.4; charset=utf-8";
  // Vary goes on every answer, compressed or not, because the body depends on Accept-Encoding.
  const MHD_Result queued = Send(connection, MHD_HTTP_OK, body,
                                 {{"Content-Type", kExposition},
                                  {"Content-Encoding", gzipped ? "gzip" : nullptr},
                                  {"Vary", "Accept-Encoding"}});
  // Counted even if queuing failed; bytes is the size of the body as sent, the compressed size
  // when gzipped.
  scrapes.Increment();
  bytes.Increment(static_cast<double>(body.size()));
  latencies.Observe(static_cast<double>(std::chrono::duration_cast<std::chrono::microseconds>(
                                            std::chrono::steady_clock::now() - start)
                                            .count()));
  return queued;
}

MetricsEndpoint::~MetricsEndpoint() {
  // Stopping the daemon ends its thread, so no call into the Answerer can still be running when
  // the members are destroyed.
  if (daemon_) MHD_stop_daemon(daemon_);
}

std::unique_ptr<MetricsEndpoint> MetricsEndpoint::Listen(
    const std::string& address, std::shared_ptr<prometheus::Collectable> collectable,
    std::string* reason) {
  // Every failure returns null with the same wording for the user; reason may be null when the
  // caller does not want it.
  const auto refuse = [&](const std::string& why) {
    if (reason) {
      *reason = "The metrics endpoint could not listen at " + address + ": " + why +
                ". The panel goes on without serving metrics.";
    }
    return nullptr;
  };
  const std::optional<ListenAddress> parsed = ParseListenAddress(address);
  if (!parsed) return refuse("it is not a numeric address and port");

  std::unique_ptr<MetricsEndpoint> endpoint(new MetricsEndpoint);
  // The file limit is raised before the socket is opened, and the resulting count is kept for the
  // daemon's connection limit.
  endpoint->connectionLimit_ = RoomForConnections();
  std::string error;
  const int fd = ListeningSocket(*parsed, error);
  if (fd < 0) return refuse(error);
  // Read back so that port 0 reports the port the system chose.
  endpoint->port_ = BoundPort(fd);
  endpoint->answerer_ = std::make_unique<Answerer>(std::move(collectable));
  // Without MHD_USE_ERROR_LOG the server writes nothing to standard error.
  endpoint->daemon_ = MHD_start_daemon(
      MHD_USE_EPOLL_INTERNAL_THREAD | MHD_USE_ITC, 0, nullptr, nullptr, &Answer,
      endpoint->answerer_.get(), MHD_OPTION_LISTEN_SOCKET, fd, MHD_OPTION_CONNECTION_LIMIT,
      endpoint->connectionLimit_, MHD_OPTION_CONNECTION_TIMEOUT, kIdleSeconds,
      MHD_OPTION_CONNECTION_MEMORY_LIMIT, kRequestMemory, MHD_OPTION_END);
  // errno is taken at once, before BoundPort or close can change it.
  if (!endpoint->daemon_) {
    const std::string why = std::strerror(errno);
    // Closed unless the server closed it already: a number it let go may
    // stand for another file by now.
    if (BoundPort(fd) == endpoint->port_) close(fd);
    return refuse("the web server did not start (" + why + ")");
  }
  return endpoint;
}

}  // namespace kvn
