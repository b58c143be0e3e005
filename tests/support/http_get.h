// A plain HTTP client for the tests of the metrics endpoint, on loopback.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <optional>

namespace kvn::test {

// A loopback port nobody listens on just now.
inline quint16 FreePort() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  return probe.serverPort();
}

// The body of an HTTP/1.0 GET (so that no chunked answer comes), or nothing.
inline std::optional<QByteArray> HttpGet(quint16 port,
                                         const QByteArray &target) {
  QTcpSocket s;
  s.connectToHost(QHostAddress::LocalHost, port);
  if (!s.waitForConnected(5000))
    return std::nullopt;
  s.write("GET " + target + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
  QByteArray got;
  while (s.state() == QAbstractSocket::ConnectedState &&
         s.waitForReadyRead(10000))
    got += s.readAll();
  got += s.readAll();
  if (!got.startsWith("HTTP/1.") || !got.contains(" 200 "))
    return std::nullopt;
  return got.mid(got.indexOf("\r\n\r\n") + 4);
}

} // namespace kvn::test
