// The entry of the metrics module: the endpoint (MetricsEndpoint) serving a
// publisher (MetricsPublisher) of its own.
#include "metrics/metrics_module.h"

#include <utility>

#include "metrics/board_metrics.h"
#include "metrics/metrics_endpoint.h"

namespace kvn {

namespace {

// Holds the publisher together with the endpoint that serves it, so both live as long as the
// server.
class Server final : public MetricsServer {
 public:
  Server(std::shared_ptr<MetricsPublisher> publisher, std::unique_ptr<MetricsEndpoint> endpoint)
      : publisher_(std::move(publisher)), endpoint_(std::move(endpoint)) {}
  int port() const override { return endpoint_->port(); }
  // publish's false (lock busy) is dropped; the next publish replaces the values anyway.
  void publish(const MetricValues& values) override { publisher_->publish(values); }

 private:
  std::shared_ptr<MetricsPublisher> publisher_;
  std::unique_ptr<MetricsEndpoint> endpoint_;
};

class Module final : public MetricsModule {
 public:
  std::unique_ptr<MetricsServer> listen(const std::string& address, const MetricValues& first,
                                        std::string* reason) const override {
    // The first values are published before listening, so the earliest scrape already sees a
    // snapshot rather than default values.
    auto publisher = std::make_shared<MetricsPublisher>();
    publisher->publish(first);
    auto endpoint = MetricsEndpoint::Listen(address, publisher, reason);
    if (!endpoint) return nullptr;
    return std::make_unique<Server>(std::move(publisher), std::move(endpoint));
  }
};

}  // namespace

}  // namespace kvn

extern "C" const kvn::MetricsModule* kvnvb_metrics_module(int version) {
  static const kvn::Module module{};
  // A version mismatch returns null rather than an object the caller would read with a different
  // layout; the static module lasts for the whole process.
  return version == kvn::kMetricsModuleVersion ? &module : nullptr;
}
