// The log file of the real headless logger as other programs meet it:
// logrotate moving it away while it is written, and a second logger started
// in the same folder.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "support/program.h"

namespace {

using kvn::test::Program;
using kvn::test::ReadAll;
using kvn::test::WaitForRecords;
using kvn::test::Write;

const QByteArray kHeld = " is being written by another program, so this program does not log into it.";

// The shipped configuration, turned to the test's log and to a signal for
// the test's program.
QByteArray RotationFor(const QString& log, qint64 pid) {
  QString conf = QString::fromUtf8(ReadAll(KVN_SOURCE_DIR "/packaging/kvnvb-dazevo.logrotate"));
  conf.replace("/var/lib/kvnvb-dazevo/kvnvb_DazEvo.Log", log);
  conf.replace(QRegularExpression(R"((postrotate\n)[\s\S]*(\n\s*endscript))"),
               QStringLiteral("\\1kill -USR1 %1\\2").arg(pid));
  return conf.toUtf8();
}

TEST(LogFile, RotatedByLogrotateWithoutALostOrRepeatedRecord) {
  const QString logrotate = QStandardPaths::findExecutable(
      "logrotate", QProcessEnvironment::systemEnvironment().value("PATH").split(':')
                       << "/usr/sbin" << "/sbin");
  if (logrotate.isEmpty()) GTEST_SKIP() << "logrotate is not installed (apt-get install logrotate)";
  QTemporaryDir work;
  Write(work.filePath("kvnvb_DazEvo.set"), " 0 \r\n0\r\n");  // a record every tick
  const QString log = work.filePath("kvnvb_DazEvo.Log");
  Program p(KVN_EXECUTABLE, work.path(), {"/L"});
  ASSERT_TRUE(WaitForRecords(log, 3));
  const QString conf = work.filePath("logrotate.conf");
  Write(conf, RotationFor(log, p.process().processId()));
  for (int n = 0; n < 2; ++n) {
    QProcess rotate;
    rotate.start(logrotate, {"-f", "-s", work.filePath("logrotate.status"), conf});
    ASSERT_TRUE(rotate.waitForFinished() && rotate.exitCode() == 0)
        << rotate.readAllStandardError().constData();
    ASSERT_TRUE(WaitForRecords(log, 3)) << "records in the new file";
  }
  p.process().terminate();
  ASSERT_TRUE(p.finish());
  EXPECT_EQ(p.process().exitCode(), 0) << p.errors().constData();

  QProcess unzip;
  unzip.start("gzip", {"-dc", log + ".2.gz"});
  ASSERT_TRUE(unzip.waitForFinished() && unzip.exitCode() == 0);
  const QByteArray files[] = {unzip.readAllStandardOutput(), ReadAll(log + ".1"), ReadAll(log)};
  const QByteArray fileLine = "Log File: " + QDir::toNativeSeparators(log).toLocal8Bit();
  const QRegularExpression record(R"(^ *(\d+) (\d\d-\d\d-\d{4} \d\d:\d\d:\d\d) [>#] )");
  QDateTime latest;
  for (int f = 0; f < 3; ++f) {
    const QList<QByteArray> lines = files[f].chopped(2).split('\n');
    ASSERT_GT(lines.size(), 5) << f;
    EXPECT_TRUE(lines[0].startsWith("Log Started on ")) << f;
    EXPECT_EQ(lines[1], fileLine + '\r') << f;
    EXPECT_TRUE(lines[2].startsWith("Log Data Header: ")) << f;
    const QByteArray last = f < 2 ? "Log Continued in a New File on " : "Log Closed on ";
    EXPECT_TRUE(lines.last().startsWith(last)) << f << lines.last().constData();
    // Each record's counter is its line's number; the times never go back.
    for (qsizetype i = 3; i + 1 < lines.size(); ++i) {
      const auto match = record.match(QString::fromLatin1(lines[i]));
      ASSERT_TRUE(match.hasMatch()) << f << ": " << lines[i].constData();
      EXPECT_EQ(match.captured(1).toLongLong(), i) << f << ": " << lines[i].constData();
      const QDateTime at = QDateTime::fromString(match.captured(2), "MM-dd-yyyy HH:mm:ss");
      EXPECT_GE(at, latest) << f << ": " << lines[i].constData();
      latest = at;
    }
  }
}

TEST(LogFile, SecondLoggerInTheFolderDoesNotWriteTheLog) {
  QTemporaryDir work;
  Write(work.filePath("kvnvb_DazEvo.set"), " 0 \r\n0\r\n");
  const QString log = work.filePath("kvnvb_DazEvo.Log");
  Program first(KVN_EXECUTABLE, work.path(), {"/L"});
  ASSERT_TRUE(WaitForRecords(log, 2));
  Program second(KVN_EXECUTABLE, work.path(), {"/L"});
  ASSERT_TRUE(second.waitForError(kHeld)) << second.errors().constData();
  second.process().terminate();
  ASSERT_TRUE(second.finish());
  EXPECT_EQ(second.process().exitCode(), 2);
  EXPECT_TRUE(second.errors().contains(
      "kvnvb_DazEvo: The log file " + QDir::toNativeSeparators(log).toLocal8Bit() + kHeld + "\n"))
      << second.errors().constData();
  first.process().terminate();
  ASSERT_TRUE(first.finish());
  EXPECT_EQ(first.process().exitCode(), 0) << first.errors().constData();
  const QByteArray bytes = ReadAll(log);
  EXPECT_EQ(bytes.count("Log Started on "), 1);
  EXPECT_EQ(bytes.count("Log Closed by Program Exit"), 1);
  EXPECT_TRUE(bytes.endsWith("\r\n"));
}

}  // namespace
