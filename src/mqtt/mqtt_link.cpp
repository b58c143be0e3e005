#include "mqtt/mqtt_link.h"

#include <mosquitto.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <random>
#include <thread>
#include <utility>

#include "mqtt/mosquitto_client.h"
#include "mqtt/mqtt_queue.h"
#include "mqtt/tls_diagnosis.h"

namespace kvn {

namespace {

// Records handed to the library at a time before their acknowledgements.
constexpr std::size_t kWindow = 32;
// How long one turn of the thread waits for the network: the latency of a
// new record and of stop().
constexpr int kTurnMs = 50;
// What stop() gives the records still waiting to reach a broker that takes
// them, then the "offline" message and the DISCONNECT to leave: within
// stop()'s second together.
constexpr auto kFlush = std::chrono::milliseconds(400);
constexpr auto kGoodbye = std::chrono::milliseconds(300);
// What the link's own handshake that looks into a refused certificate may
// take; it gives up at once when the link stops.
constexpr auto kDiagnosis = std::chrono::milliseconds(3000);

using Clock = std::chrono::steady_clock;

std::once_flag libraryOnce;

std::string Plural(std::uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string DroppedText(std::uint64_t dropped, std::size_t bound) {
  return Plural(dropped, "record was", "records were") +
         " dropped while the broker was away (the queue holds " + std::to_string(bound) + ").";
}

}  // namespace

// What the window thread and the link's thread share; the thread keeps it
// alive after a stop() that let it go.
struct MqttLink::Shared {
  explicit Shared(std::size_t bound) : queue(bound) {}

  MqttQueue queue;
  mutable std::mutex mutex;
  std::condition_variable wake;
  bool connected = false;
  bool stopping = false;
  bool done = false;
  std::vector<std::string> notices;
  std::atomic<bool> noticesWaiting{false};

  void say(std::string text) {
    notices.push_back(std::move(text));
    noticesWaiting.store(true, std::memory_order_release);
  }
};

class MqttLink::Worker {
 public:
  Worker(MqttSettings settings, MqttTopics topics, Timing timing, std::shared_ptr<Shared> shared)
      : settings_(std::move(settings)),
        topics_(std::move(topics)),
        timing_(timing),
        shared_(std::move(shared)),
        random_(std::random_device{}()) {
    clientId_ = "kvnvb-" + TopicLevel(topics_.host) + "-" + std::to_string(::getpid());
    if (clientId_.size() > 64) clientId_.resize(64);
  }
  ~Worker() { drop(); }

  // A client with every setting applied; the reason when one is refused.
  std::optional<std::string> make() {
    std::string problem;
    client_ = MakeMosquittoClient(clientId_, settings_, topics_,
                                  {this, &Worker::OnConnect, &Worker::OnPublish, &Worker::OnLog},
                                  &problem);
    if (!client_) return problem;
    return std::nullopt;
  }

  void run() {
    Clock::duration retry = timing_.firstRetry;
    bool first = true;
    while (!stopping()) {
      if (!first) {
        // Up to a fifth less, so that a fleet does not come back all at once.
        const auto wait = retry - std::chrono::duration_cast<Clock::duration>(
                                      retry * std::uniform_real_distribution<>(0, 0.2)(random_));
        std::unique_lock lock(shared_->mutex);
        shared_->wake.wait_for(lock, wait, [this] { return shared_->stopping; });
        if (shared_->stopping) break;
        retry = std::min<Clock::duration>(retry * 2, timing_.retryCeiling);
      }
      first = false;
      if (connectOnce()) retry = timing_.firstRetry;
    }
    goodbye();
    std::lock_guard lock(shared_->mutex);
    shared_->done = true;
    shared_->wake.notify_all();
  }

 private:
  bool stopping() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->stopping;
  }

  // One connection, from its attempt until it is lost or the link stops.
  // True when the broker took it.
  bool connectOnce() {
    drop();
    if (auto problem = make()) {
      tell(*problem);
      return false;
    }
    libraryError_.clear();
    refusal_ = -1;
    accepted_ = false;
    const auto began = Clock::now();
    const int rc = mosquitto_connect_async(client_, settings_.host.c_str(), settings_.port,
                                           timing_.keepAliveSeconds);
    if (rc != MOSQ_ERR_SUCCESS) {
      lost(failure(rc));
      return false;
    }
    while (!stopping()) {
      if (accepted_) sendMore();
      const int loop = mosquitto_loop(client_, kTurnMs, 1);
      if (refusal_ > 0) {
        std::string answer = mosquitto_connack_string(refusal_);
        if (!answer.empty() && answer.back() == '.') answer.pop_back();
        lost("the broker refused the connection: " + answer);
        return false;
      }
      if (loop != MOSQ_ERR_SUCCESS) {
        lost(failure(loop));
        return accepted_;
      }
      const auto now = Clock::now();
      if (!accepted_ && now - began > timing_.answer) {
        char within[32];
        std::snprintf(within, sizeof within, "%.1f s",
                      static_cast<double>(timing_.answer.count()) / 1000.0);
        lost(std::string("no answer to the connection within ") + within);
        return false;
      }
      if (accepted_ && !sent_.empty() && now - sent_.front().at > timing_.answer) {
        lost("the broker stopped acknowledging records");
        return true;
      }
    }
    return accepted_;
  }

  // Hands records to the library, the oldest first, up to the window.
  void sendMore() {
    const std::string topic = topics_.record();
    while (sent_.size() < kWindow) {
      const std::optional<MqttQueue::Taken> taken = shared_->queue.take();
      if (!taken) break;
      const std::string payload = RecordJson(taken->record);
      int mid = 0;
      const int rc = mosquitto_publish(client_, &mid, topic.c_str(),
                                       static_cast<int>(payload.size()), payload.data(), 1, false);
      sent_.push_back({mid, taken->ticket, Clock::now()});
      if (rc != MOSQ_ERR_SUCCESS) return;  // the loop tells why and takes them back
      ++unacknowledged_;
    }
    publishStates();
  }

  // The retained state of the newest record: once per record, and while a
  // backlog goes out, once a second (the records carry every reading).
  void publishStates() {
    const std::optional<MqttRecord> latest = shared_->queue.latest();
    const bool backlog = shared_->queue.waiting();
    if (!latest || latest->sequence == statesOf_) return;
    const auto now = Clock::now();
    if (backlog && now - statesAt_ < std::chrono::seconds(1)) return;
    statesOf_ = latest->sequence;
    statesAt_ = now;
    for (const MqttMessage& m : StateMessages(topics_, *latest)) publish(m);
  }

  void publish(const MqttMessage& m) {
    if (mosquitto_publish(client_, nullptr, m.topic.c_str(), static_cast<int>(m.payload.size()),
                          m.payload.data(), 1, m.retain) == MOSQ_ERR_SUCCESS)
      ++unacknowledged_;
  }

  // The connection is given up: the records not acknowledged go back to the
  // front of the queue, in order, and the user hears why (once per reason).
  void lost(const std::string& why) {
    drop();
    shared_->queue.requeue();
    sent_.clear();
    std::lock_guard lock(shared_->mutex);
    const bool wasConnected = std::exchange(shared_->connected, false);
    if (why == told_) return;
    told_ = why;
    say(why + (wasConnected ? ". Records wait for the broker in a queue of up to " +
                                  std::to_string(shared_->queue.bound()) + "."
                            : ".") +
        " Trying again.");
  }

  void tell(const std::string& why) {
    std::lock_guard lock(shared_->mutex);
    if (why == told_) return;
    told_ = why;
    say(why + ".");
  }

  // A notice for the user, naming the broker. Locked.
  void say(const std::string& text) { shared_->say("MQTT " + settings_.url + ": " + text); }

  // Why a connection failed, for the user. libmosquitto tells a certificate
  // that failed verification in the same words whatever failed, so the link
  // looks into a TLS failure before the broker took the connection with one
  // handshake of its own (once per failed attempt): a certificate for
  // another name, one no trusted CA signed, or OpenSSL's reason; the
  // library's words when that cannot tell.
  std::string failure(int rc) {
    const bool tls = rc == MOSQ_ERR_TLS || rc == MOSQ_ERR_TLS_HANDSHAKE ||
                     libraryError_.find("certificate verify failed") != std::string::npos;
    if (settings_.tls && tls && !accepted_)
      if (auto problem = BrokerCertificateProblem(settings_.host, settings_.port, settings_.ca,
                                                  kDiagnosis, [this] { return stopping(); }))
        return *problem;
    return MosquittoReason(rc, settings_.host, libraryError_);
  }

  // The broker took the connection: online, the discovery configurations,
  // the latest states, then the queue.
  void accepted() {
    accepted_ = true;
    statesOf_ = 0;
    publish({topics_.availability(), kOnline, true});
    if (settings_.discovery)
      for (const MqttMessage& m : DiscoveryMessages(topics_)) publish(m);
    std::lock_guard lock(shared_->mutex);
    shared_->connected = true;
    std::string text = std::string(everConnected_ ? "connected again" : "connected") +
                       ", publishing under " + topics_.prefix + "/.";
    if (const std::uint64_t dropped = shared_->queue.takeUntoldDrops(); dropped > 0)
      text += " " + DroppedText(dropped, shared_->queue.bound());
    everConnected_ = true;
    told_.clear();
    say(text);
  }

  void acknowledged(int mid) {
    if (unacknowledged_ > 0) --unacknowledged_;
    for (auto it = sent_.begin(); it != sent_.end(); ++it) {
      if (it->mid != mid) continue;
      shared_->queue.acknowledge(it->ticket);
      sent_.erase(it);
      return;
    }
  }

  // At the end: what waits goes out while the broker takes it (within
  // kFlush), then "offline" and the DISCONNECT.
  void goodbye() {
    if (client_ && accepted_) {
      const auto flushUntil = Clock::now() + kFlush;
      while (Clock::now() < flushUntil) {
        sendMore();
        if (shared_->queue.counts().queued == 0) break;
        if (mosquitto_loop(client_, 10, 1) != MOSQ_ERR_SUCCESS) break;
      }
      publish({topics_.availability(), kOffline, true});
      // The DISCONNECT waits for the last acknowledgements: a socket closed
      // with them unread is reset, and the broker throws away whatever it
      // had not read yet (the last states, "offline").
      const auto until = Clock::now() + kGoodbye;
      while (unacknowledged_ > 0 && Clock::now() < until &&
             mosquitto_loop(client_, 10, 1) == MOSQ_ERR_SUCCESS) {
      }
      mosquitto_disconnect(client_);
      while (Clock::now() < until && mosquitto_loop(client_, kTurnMs, 1) == MOSQ_ERR_SUCCESS) {
      }
    }
    drop();
    std::lock_guard lock(shared_->mutex);
    if (const std::uint64_t dropped = shared_->queue.takeUntoldDrops(); dropped > 0)
      say(DroppedText(dropped, shared_->queue.bound()));
    if (const std::size_t left = shared_->queue.counts().queued; left > 0)
      say(Plural(left, "record", "records") +
          " had not reached the broker when the program ended.");
  }

  void drop() {
    if (client_) mosquitto_destroy(client_);
    client_ = nullptr;
    unacknowledged_ = 0;
  }

  static void OnConnect(mosquitto*, void* self, int rc) {
    auto* w = static_cast<Worker*>(self);
    if (rc == 0)
      w->accepted();
    else
      w->refusal_ = rc;
  }
  static void OnPublish(mosquitto*, void* self, int mid) {
    static_cast<Worker*>(self)->acknowledged(mid);
  }
  static void OnLog(mosquitto*, void* self, int level, const char* text) {
    if ((level & MOSQ_LOG_ERR) != 0 && text) static_cast<Worker*>(self)->libraryError_ = text;
  }

  MqttSettings settings_;
  MqttTopics topics_;
  Timing timing_;
  std::shared_ptr<Shared> shared_;
  std::mt19937 random_;
  std::string clientId_;
  mosquitto* client_ = nullptr;
  // A record handed to the library, not yet acknowledged: its message id,
  // its ticket in the queue and when it went.
  struct Sent {
    int mid = 0;
    std::uint64_t ticket = 0;
    Clock::time_point at;
  };
  std::deque<Sent> sent_;
  // QoS 1 messages of the connection (records, states, availability,
  // discovery) the broker has not acknowledged yet.
  std::size_t unacknowledged_ = 0;
  bool accepted_ = false;
  bool everConnected_ = false;
  int refusal_ = -1;
  std::uint64_t statesOf_ = 0;
  Clock::time_point statesAt_{};
  std::string libraryError_;
  std::string told_;
};

MqttLink::MqttLink(MqttSettings settings, MqttTopics topics, Timing timing)
    : settings_(std::move(settings)),
      topics_(std::move(topics)),
      timing_(timing),
      shared_(std::make_shared<Shared>(settings_.queue)) {}

MqttLink::~MqttLink() { stop(); }

std::optional<std::string> MqttLink::start() {
  std::call_once(libraryOnce, [] { mosquitto_lib_init(); });
  auto worker = std::make_unique<Worker>(settings_, topics_, timing_, shared_);
  if (auto problem = worker->make()) return "The MQTT option cannot be used: " + *problem + ".";
  std::thread([w = std::move(worker)] { w->run(); }).detach();
  started_ = true;
  return std::nullopt;
}

void MqttLink::push(const MqttRecord& record) { shared_->queue.push(record); }

bool MqttLink::hasNotices() const {
  return shared_->noticesWaiting.load(std::memory_order_acquire);
}

std::vector<std::string> MqttLink::takeNotices() {
  std::lock_guard lock(shared_->mutex);
  shared_->noticesWaiting.store(false, std::memory_order_relaxed);
  return std::exchange(shared_->notices, {});
}

void MqttLink::stop(std::chrono::milliseconds budget) {
  if (!started_) return;
  started_ = false;
  std::unique_lock lock(shared_->mutex);
  shared_->stopping = true;
  shared_->wake.notify_all();
  shared_->wake.wait_for(lock, budget, [this] { return shared_->done; });
}

MqttLink::Counts MqttLink::counts() const {
  const MqttQueue::Counts queue = shared_->queue.counts();
  std::lock_guard lock(shared_->mutex);
  return {queue.queued, queue.delivered, queue.dropped, shared_->connected};
}

}  // namespace kvn
