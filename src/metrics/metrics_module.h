// The metrics endpoint as a module of its own: a shared library beside the
// executable that the program loads only when /M asks for the endpoint, so
// that a program started without /M maps neither libmicrohttpd nor the TLS
// libraries under it. The program sees the endpoint through these classes
// alone. Both sides are built from the same tree by the same compiler; the
// version changes whenever these classes or the values they take do.
#pragma once

#include <memory>
#include <string>

#include "metrics/metric_values.h"

namespace kvn {

inline constexpr int kMetricsModuleVersion = 2;
// The module's file in the program's folder, and its entry.
inline constexpr const char* kMetricsModuleFile = "libkvnvb_DazEvo_metrics.so";
inline constexpr const char* kMetricsModuleEntry = "kvnvb_metrics_module";

// An endpoint that listens and serves what was last published to it; it
// closes when it is destroyed.
class MetricsServer {
 public:
  virtual ~MetricsServer() = default;
  // The port listened on (the one asked for, or the one the system chose).
  virtual int port() const = 0;
  // Hands the latest values to the endpoint's threads; never waits.
  virtual void publish(const MetricValues& values) = 0;
};

// What the module's entry hands out.
class MetricsModule {
 public:
  // Serves first, then what is published, at /metrics on "ADDRESS:PORT"
  // ("127.0.0.1:9731", "[::1]:9731"). Absent, with the reason for the user,
  // when the address cannot be bound.
  virtual std::unique_ptr<MetricsServer> listen(const std::string& address,
                                                const MetricValues& first,
                                                std::string* reason) const = 0;

 protected:
  ~MetricsModule() = default;
};

}  // namespace kvn

// The module's entry: its MetricsModule when version is the module's
// kMetricsModuleVersion, null otherwise.
extern "C" const kvn::MetricsModule* kvnvb_metrics_module(int version);
