// The real headless logger's log as other programs meet it: logrotate moving
// it away while it is written, and a second logger in the same folder.
#include <gtest/gtest.h>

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

TEST(LogFile, RotatedByLogrotateLosesAndRepeatsNoRecord) {
  const QString logrotate = QStandardPaths::findExecutable("logrotate", {"/usr/sbin", "/sbin"});
  if (logrotate.isEmpty()) GTEST_SKIP() << "logrotate is not installed";
  QTemporaryDir work;
  Write(work.filePath("kvnvb_DazEvo.set"), " 0 \r\n0\r\n");  // a record every tick
  const QString log = work.filePath("kvnvb_DazEvo.Log");
  Program p(KVN_EXECUTABLE, work.path(), {"/L"});
  // Three records first, so the log holds data and the program is writing it when the first
  // rotation runs.
  ASSERT_TRUE(WaitForRecords(log, 3));
  // The shipped configuration, for the test's log and program.
  QString conf = QString::fromUtf8(ReadAll(KVN_SOURCE_DIR "/packaging/kvnvb-dazevo.logrotate"));
  // The log path is swapped for the test's, and the postrotate script body is swapped for a USR1
  // signal to this program; the captures keep the postrotate and endscript lines.
  conf.replace("/var/lib/kvnvb-dazevo/kvnvb_DazEvo.Log", log)
      .replace(QRegularExpression(R"((postrotate\n)[\s\S]*(\n\s*endscript))"),
               QString("\\1kill -USR1 %1\\2").arg(p.process().processId()));
  Write(work.filePath("conf"), conf.toUtf8());
  // Two forced rotations leave three files: .2.gz (oldest), .1, and the live log. The private
  // state file keeps the system's logrotate state untouched.
  for (int n = 0; n < 2; ++n) {
    const QStringList args{"-f", "-s", work.filePath("state"), work.filePath("conf")};
    ASSERT_EQ(QProcess::execute(logrotate, args), 0);
    ASSERT_TRUE(WaitForRecords(log, 3));
  }
  // Terminating lets the live file end with its closing line.
  p.process().terminate();
  ASSERT_TRUE(p.finish());
  QProcess gzip;
  gzip.start("gzip", {"-dc", log + ".2.gz"});
  ASSERT_TRUE(gzip.waitForFinished());
  // Oldest first, each file reads on its own and leads to the next; its
  // records are counted without a gap, and their times never go back.
  const QRegularExpression record(R"(^ *(\d+) (\d\d)-(\d\d)-(\d{4}) (\S+) [>#] )");
  QString latest;
  int file = 0;
  const QByteArray files[] = {gzip.readAllStandardOutput(), ReadAll(log + ".1"), ReadAll(log)};
  for (const QByteArray& bytes : files) {
    // Splitting on CR LF leaves an empty piece after the last one, so the closing line sits at
    // size - 2.
    const QStringList lines = QString::fromLatin1(bytes).split("\r\n");
    // More than six pieces: three header lines, the closing line and the empty piece, plus at
    // least two records.
    ASSERT_GT(lines.size(), 6) << bytes.constData();
    EXPECT_TRUE(lines[0].startsWith("Log Started on ") && lines[1] == "Log File: " + log &&
                lines[2].startsWith("Log Data Header: ")) << bytes.constData();
    // The first two files must continue into a new one; only the third is closed.
    EXPECT_TRUE(lines[lines.size() - 2].startsWith(++file < 3 ? "Log Continued in a New File on "
                                                               : "Log Closed on "));
    for (qsizetype i = 3; i < lines.size() - 2; ++i) {
      const auto match = record.match(lines[i]);
      // Each record's count equals its line index, so a lost or repeated record shows as a
      // mismatch.
      ASSERT_EQ(match.captured(1), QString::number(i)) << lines[i].toStdString();
      // The date is reordered from month-day-year to year, month, day, then time, so that
      // comparing strings compares times.
      const QString at =
          match.captured(4) + match.captured(2) + match.captured(3) + match.captured(5);
      // The latest time carries across files, so a rotation that went back in time fails too.
      EXPECT_GE(at, latest) << lines[i].toStdString();
      latest = at;
    }
  }
}

TEST(LogFile, SecondLoggerInTheFolderIsRefused) {
  QTemporaryDir work;
  const QString log = work.filePath("kvnvb_DazEvo.Log");
  Program first(KVN_EXECUTABLE, work.path(), {"/L"});
  // The first logger holds the log before the second starts.
  ASSERT_TRUE(WaitForRecords(log, 1));
  Program second(KVN_EXECUTABLE, work.path(), {"/L"});
  const QByteArray held = "kvnvb_DazEvo: The log file " + log.toLocal8Bit() +
                          " is being written by another program, so this program does not "
                          "log into it.\n";
  ASSERT_TRUE(second.waitForError(held)) << second.errors().constData();
  second.process().terminate();
  ASSERT_TRUE(second.finish());
  EXPECT_EQ(second.process().exitCode(), 2);
  first.process().terminate();
  ASSERT_TRUE(first.finish());
  // Only one start line means the second logger wrote nothing into the log.
  EXPECT_EQ(ReadAll(log).count("Log Started on "), 1) << "a line of the second logger";
}

}  // namespace
