// The link against a real Mosquitto broker on loopback: what arrives and is
// retained, passwords and TLS, and peers that do not behave. The queue's
// bound and order are the queue's own test; a broker killed and started
// again, and a bound that drops, are the logger's.
#include "mqtt/mqtt_link.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <map>
#include <string>
#include <thread>

#include "support/mqtt_broker.h"

namespace {

using namespace std::chrono_literals;
using kvn::MqttLink;
using kvn::MqttRecord;
using kvn::test::BrokerOptions;
using kvn::test::Message;
using kvn::test::MosquittoBroker;
using kvn::test::Subscriber;

// Every topic of the link starts with this prefix; Records picks out kPrefix + "/record", and the
// connect notice is expected to name "kvnvb/t/".
const std::string kPrefix = "kvnvb/t";

// Short waits, so that each case takes seconds.
MqttLink::Timing Quick() {
  // answer bounds the wait for a reply to a connection, which the stalled-peer case sees as
  // "within 1.5 s"; firstRetry and retryCeiling keep reconnection attempts close together, so a
  // refused or failed connection is tried again within the tests' short sleeps.
  MqttLink::Timing t;
  t.answer = 1500ms;
  t.firstRetry = 200ms;
  t.retryCeiling = 1000ms;
  return t;
}

kvn::MqttSettings SettingsFor(const MosquittoBroker& broker, bool tls = false) {
  kvn::MqttSettings s;
  s.host = "127.0.0.1";
  s.port = broker.port();
  s.tls = tls;
  s.url = std::string(tls ? "mqtts" : "mqtt") + "://127.0.0.1:" + std::to_string(s.port);
  s.prefix = kPrefix;
  return s;
}

// Plain MQTT settings for a port served by one of the misbehaving test peers, or by nothing at
// all.
kvn::MqttSettings SettingsForPort(int port) {
  kvn::MqttSettings s;
  s.host = "127.0.0.1";
  s.port = port;
  s.url = "mqtt://127.0.0.1:" + std::to_string(port);
  s.prefix = kPrefix;
  return s;
}

// With this prefix, "t" and "300", the discovery topics checked later fall under
// homeassistant/<component>/kvnvb_t_300/.
kvn::MqttTopics Topics() { return kvn::MqttTopics(kPrefix, "t", "300"); }

// Record n reads n half degrees, and n on analog input 0.
MqttRecord Record(std::uint64_t n) {
  kvn::Readings r;
  r.status = kvn::Readings::Status{0};
  // Temperature is in half degrees on sensor 0, so record 5 reads 2.5.
  r.temperature = kvn::Readings::Temperature{0, static_cast<std::int32_t>(n), 60, 40};
  r.analog[0] = kvn::Readings::Analog{static_cast<std::int32_t>(n), 0};
  // The second argument marks which groups are filled; each record is 10 ms later than the one
  // before, so a repeat can be told from a new record by its time, and n is passed on as the seq
  // the checks read back.
  return MqttRecord::From(r, {.status = true, .temperature = true, .analog = 1},
                          kvn::Readings::Time(std::chrono::milliseconds(1765358103000 + 10 * n)),
                          n);
}

QJsonObject Json(const std::string& payload) {
  // A payload that is not a JSON object gives an empty object, whose seq reads 0 and so fails the
  // order check.
  return QJsonDocument::fromJson(QByteArray::fromStdString(payload)).object();
}

// The records among the messages, in arrival order.
std::vector<QJsonObject> Records(const std::vector<Message>& messages) {
  std::vector<QJsonObject> out;
  for (const Message& m : messages)
    if (m.topic == kPrefix + "/record") out.push_back(Json(m.payload));
  return out;
}

// Every sequence number 1..n arrived, each first time in order, and a
// repeat carries the same time as the first.
void ExpectWholeAndInOrder(const std::vector<QJsonObject>& records, std::uint64_t n) {
  // firstTime keeps the time each sequence number first arrived with; a repeat is allowed but must
  // carry that same time.
  std::map<qint64, QString> firstTime;
  qint64 last = 0;
  for (const QJsonObject& r : records) {
    const qint64 seq = r["seq"].toInteger();
    const auto seen = firstTime.find(seq);
    if (seen != firstTime.end()) {
      EXPECT_EQ(seen->second, r["time"].toString())
          << "record " << seq << " again, with a new time";
      continue;
    }
    // New numbers must rise by exactly one: arrivals 1, 2, 2, 3 pass, while 1, 3 fails here at 3.
    EXPECT_EQ(seq, last + 1) << "out of order or missing";
    last = seq;
    firstTime[seq] = r["time"].toString();
    // Ties each record to Record(): seq 5 must read 2.5 degrees.
    EXPECT_EQ(r["temperature"].toDouble(), static_cast<double>(seq) / 2);
  }
  // Catches records missing at the end, which the step-by-one check alone cannot see.
  EXPECT_EQ(static_cast<std::uint64_t>(last), n);
}

std::string Notices(MqttLink& link) {
  std::string all;
  // Callers append each batch to a string they keep, as WaitForNotice does, so notices taken in
  // one poll still count in the next.
  for (const std::string& n : link.takeNotices()) all += n + "\n";
  return all;
}

// Gathers the link's notices until one holds the text.
bool WaitForNotice(MqttLink& link, const std::string& text, std::string& seen,
                   std::chrono::milliseconds within = 10s) {
  const auto until = std::chrono::steady_clock::now() + within;
  // Polls every 20 ms and searches everything gathered so far, so a notice taken on an earlier
  // pass still counts.
  while (std::chrono::steady_clock::now() < until) {
    seen += Notices(link);
    if (seen.find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds within = 10s) {
  const auto until = std::chrono::steady_clock::now() + within;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

class MqttLinkTest : public ::testing::Test {
 protected:
  // Ignoring SIGPIPE keeps a write to a socket the peer has closed, as the garbage and stalled
  // peers may do, from ending the whole test process.
  void SetUp() override { std::signal(SIGPIPE, SIG_IGN); }
};

TEST_F(MqttLinkTest, RecordsStatesAndAvailabilityArrive) {
  MosquittoBroker broker;
  ASSERT_TRUE(broker.start()) << broker.log();
  Subscriber sub(broker, {kPrefix + "/#", "homeassistant/#"});
  ASSERT_TRUE(sub.waitUntilSubscribed());
  {
    MqttLink link(SettingsFor(broker), Topics(), Quick());
    // start gives back a problem only when it cannot begin, as ABadTlsFileIsToldAtStart shows;
    // records pushed right after it are kept and published once a connection is up.
    ASSERT_FALSE(link.start());
    for (std::uint64_t n = 1; n <= 5; ++n) link.push(Record(n));
    ASSERT_TRUE(sub.waitFor([](const auto& m) { return Records(m).size() >= 5; }, 10000));
    ExpectWholeAndInOrder(Records(sub.messages()), 5);
    std::string seen;
    EXPECT_TRUE(WaitForNotice(link, "connected, publishing under kvnvb/t/", seen)) << seen;
    EXPECT_TRUE(WaitUntil([&] { return link.counts().delivered == 5; }));

    // A subscriber that comes later gets the retained state, availability
    // and discovery at once.
    Subscriber late(broker, {kPrefix + "/#", "homeassistant/#"}, "kvn-test-late");
    // The late subscriber also receives new records, so only retained messages count toward the
    // 25.
    ASSERT_TRUE(late.waitFor(
        [](const auto& m) {
          return std::count_if(m.begin(), m.end(), [](const Message& x) { return x.retained; }) >=
                 1 + 8 + 16;  // availability, states, discovery
        },
        10000));
    std::map<std::string, std::string> retained;
    for (const Message& m : late.messages()) {
      // To a late subscriber, everything except the record topic must arrive retained.
      EXPECT_TRUE(m.retained || m.topic == kPrefix + "/record") << m.topic;
      if (m.retained) retained[m.topic] = m.payload;
    }
    EXPECT_EQ(retained[kPrefix + "/availability"], "online");
    // Values of the latest record, 5: five half degrees is 2.5, analog input 0 reads 5, and status
    // 0 leaves hi OFF.
    EXPECT_EQ(retained[kPrefix + "/state/temperature"], "2.5");
    EXPECT_EQ(retained[kPrefix + "/state/analog0"], "5");
    EXPECT_EQ(retained[kPrefix + "/state/hi"], "OFF");
    EXPECT_EQ(retained.count("homeassistant/sensor/kvnvb_t_300/temperature/config"), 1u);
    EXPECT_EQ(retained.count("homeassistant/binary_sensor/kvnvb_t_300/input1/config"), 1u);
    link.stop();
  }
  // After stop and the link's destruction, the last message the subscriber sees is offline on the
  // availability topic.
  ASSERT_TRUE(sub.waitFor(
      [](const auto& m) {
        return !m.empty() && m.back().topic == kPrefix + "/availability" &&
               m.back().payload == "offline";
      },
      5000));
}

TEST_F(MqttLinkTest, DiscoveryCanBeLeftOut) {
  MosquittoBroker broker;
  ASSERT_TRUE(broker.start()) << broker.log();
  Subscriber sub(broker, {kPrefix + "/#", "homeassistant/#"});
  ASSERT_TRUE(sub.waitUntilSubscribed());
  kvn::MqttSettings settings = SettingsFor(broker);
  settings.discovery = false;
  MqttLink link(settings, Topics(), Quick());
  ASSERT_FALSE(link.start());
  link.push(Record(1));
  ASSERT_TRUE(sub.waitFor([](const auto& m) { return Records(m).size() == 1; }, 10000));
  for (const Message& m : sub.messages())
    EXPECT_EQ(m.topic.rfind("homeassistant/", 0), std::string::npos) << m.topic;
}

TEST_F(MqttLinkTest, PasswordsRightAndWrong) {
  // The broker is set up with the user panel and the password s3cret, which the second link uses.
  MosquittoBroker broker(
      BrokerOptions{.user = std::pair{std::string("panel"), std::string("s3cret")}});
  ASSERT_TRUE(broker.start()) << broker.log();
  kvn::MqttSettings settings = SettingsFor(broker);
  settings.username = "panel";
  settings.password = "wrong";
  {
    MqttLink link(settings, Topics(), Quick());
    ASSERT_FALSE(link.start());
    link.push(Record(1));
    std::string seen;
    EXPECT_TRUE(WaitForNotice(
        link,
        "the broker refused the connection: Connection Refused: not authorised. Trying again.",
        seen))
        << seen;
    EXPECT_FALSE(link.counts().connected);
    EXPECT_EQ(link.counts().queued, 1u);  // kept for a broker that takes it
    // Tried again, and said once.
    std::this_thread::sleep_for(1500ms);
    seen += Notices(link);
    // Equal first and last positions mean the refusal was told once, although the link kept
    // retrying during the 1.5 s.
    EXPECT_EQ(seen.find("refused"), seen.rfind("refused")) << seen;
  }
  settings.password = "s3cret";
  MqttLink link(settings, Topics(), Quick());
  ASSERT_FALSE(link.start());
  link.push(Record(1));
  EXPECT_TRUE(WaitUntil([&] { return link.counts().delivered == 1; })) << Notices(link);
}

TEST_F(MqttLinkTest, TlsWithTheRightCaAndAnUnknownOne) {
  MosquittoBroker broker(BrokerOptions{.user = std::nullopt, .tls = true});
  ASSERT_TRUE(broker.start()) << broker.log();
  kvn::MqttSettings settings = SettingsFor(broker, true);
  // The broker sends its CA along: a self-signed one no trusted CA signed.
  for (const auto& [ca, told] :
       {std::pair{broker.otherCaFile(), "a CA in the CA file " + broker.otherCaFile()},
        std::pair{std::string(), std::string("one of the system's CAs in /etc/ssl/certs")}}) {
    settings.ca = ca;
    MqttLink link(settings, Topics(), Quick());
    ASSERT_FALSE(link.start());
    link.push(Record(1));
    std::string seen;
    EXPECT_TRUE(WaitForNotice(link,
                              ": the broker's certificate is not signed by " + told +
                                  " (self-signed certificate in certificate chain). Trying again.",
                              seen))
        << seen;
    EXPECT_FALSE(link.counts().connected);
  }
  settings.ca = broker.caFile();
  Subscriber sub(broker, {kPrefix + "/record"});
  ASSERT_TRUE(sub.waitUntilSubscribed());
  MqttLink link(settings, Topics(), Quick());
  ASSERT_FALSE(link.start());
  link.push(Record(1));
  EXPECT_TRUE(sub.waitFor([](const auto& m) { return Records(m).size() == 1; }, 10000))
      << Notices(link);
}

// The names asked for and those of the certificate are told, whether the URL
// names the broker by address or by name.
TEST_F(MqttLinkTest, TlsCertificateForOtherNames) {
  MosquittoBroker broker(BrokerOptions{
      .user = std::nullopt, .tls = true, .serverNames = "DNS:other.example,IP:192.0.2.7"});
  ASSERT_TRUE(broker.start()) << broker.log();
  for (const std::string host : {"127.0.0.1", "localhost"}) {
    kvn::MqttSettings settings = SettingsFor(broker, true);
    settings.host = host;
    settings.ca = broker.caFile();
    MqttLink link(settings, Topics(), Quick());
    ASSERT_FALSE(link.start());
    std::string seen;
    const std::string told =
        ": the broker's certificate is for other.example, 192.0.2.7, not for " + host;
    EXPECT_TRUE(WaitForNotice(link, told + ". Trying again.", seen)) << seen;
  }
}

TEST_F(MqttLinkTest, PeersThatDoNotSpeakMqttOrStall) {
  kvn::test::GarbagePeer garbage;
  {
    MqttLink link(SettingsForPort(garbage.port()), Topics(), Quick());
    ASSERT_FALSE(link.start());
    link.push(Record(1));
    std::string seen;
    EXPECT_TRUE(WaitForNotice(link, "the peer does not speak MQTT. Trying again.", seen)) << seen;
    EXPECT_EQ(link.counts().queued, 1u);
    // At least one connection shows the link reached the peer and failed on what came back.
    EXPECT_GE(garbage.connections(), 1);
  }
  kvn::test::StalledPeer stalled;
  MqttLink link(SettingsForPort(stalled.port()), Topics(), Quick());
  ASSERT_FALSE(link.start());
  for (std::uint64_t n = 1; n <= 3; ++n) link.push(Record(n));  // never waits
  std::string seen;
  EXPECT_TRUE(WaitForNotice(link, "no answer to the connection within 1.5 s", seen)) << seen;
  // All three stay queued while the peer never answers.
  EXPECT_EQ(link.counts().queued, 3u);
  // Whatever the peer does, stop() keeps to its second.
  const auto began = std::chrono::steady_clock::now();
  link.stop();
  // stop must return within a second even with a connection attempt hanging on the stalled peer.
  EXPECT_LT(std::chrono::steady_clock::now() - began, 1000ms);
}

TEST_F(MqttLinkTest, ABadTlsFileIsToldAtStart) {
  // Port 1 is never reached: the unreadable CA file is reported by start itself, with the path in
  // the message.
  kvn::MqttSettings settings = SettingsForPort(1);
  settings.tls = true;
  settings.ca = "/nonexistent/ca.pem";
  MqttLink link(settings, Topics(), Quick());
  const auto problem = link.start();
  ASSERT_TRUE(problem);
  EXPECT_NE(problem->find("/nonexistent/ca.pem"), std::string::npos) << *problem;
}

}  // namespace
