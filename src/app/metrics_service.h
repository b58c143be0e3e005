// The metrics endpoint of the running program: started from the command
// line's /M once the board is open, fed from the scan's readings after every
// tick, closed at Quit before the board. The endpoint is a module
// (metrics/metrics_module.h) loaded from the program's folder only for /M. A
// build without the endpoint (KVN_WITH_METRICS off, as on Windows), or one
// whose module cannot be loaded, refuses /M before the program starts.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#if KVN_WITH_METRICS
#include "metrics/metrics_module.h"
#endif

namespace kvn {

class BoardDriver;
class MqttService;
class PanelScan;
struct ProgramValues;

class MetricsService {
 public:
  // The program's exit status when it refuses /M.
  static constexpr int kRefusedStatus = 3;
  // The message for a command line whose /M cannot be served, told before
  // the program starts: in a build without the endpoint, any /M, well formed
  // or not; in one with it, a /M that asks for the endpoint when its module
  // cannot be loaded from programFolder (which loads it). Nothing otherwise.
  static std::optional<std::string> Refusal(const std::string& commandLine,
                                            const std::string& programFolder);

  // The scan, the shared values and the driver must outlive the service; the
  // endpoint's module is loaded from programFolder, the program's folder.
  MetricsService(PanelScan& scan, const ProgramValues& values, const BoardDriver& driver,
                 std::string programFolder);
  ~MetricsService();

  // Serves at the command line's /M, if it has one. The message for the user
  // when the option or the address cannot be used; the program goes on
  // without the endpoint then.
  std::optional<std::string> start(const std::string& commandLine);
  // Closes the endpoint; nothing listens after it returns.
  void stop();

  bool listening() const;
  int port() const;

  // Hands the latest readings and states to the endpoint.
  void publish();

  // Serves the MQTT link's figures too, while the service has a link; the
  // service must outlive this one.
  void followMqtt(const MqttService& mqtt);

 private:
#if KVN_WITH_METRICS
  // The bus address as the address list shows it, made again when the
  // entry changed.
  void refreshAddress();
  // The latest readings and states into staged_.
  void stage();

  PanelScan& scan_;
  const ProgramValues& values_;
  const BoardDriver& driver_;
  std::string programFolder_;
  const MqttService* mqtt_ = nullptr;
  std::unique_ptr<MetricsServer> server_;
  MetricValues staged_;
  // The bus address entry the address text was made for.
  std::optional<std::int32_t> addressIndex_;
#endif
};

}  // namespace kvn
