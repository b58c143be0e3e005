// The real executable on the offscreen platform: with the simulated board
// beside it, with a scripted board, with no driver library at all, and its log
// as logrotate and a second logger meet it. The runs with the strip chart open
// are in chart_end_to_end_test.cpp.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <QTemporaryDir>
#include <csignal>
#include <utility>

#include <sys/resource.h>
#include <unistd.h>

#include "support/program.h"

namespace {

using kvn::test::Program;
using kvn::test::ReadAll;
using kvn::test::WaitForRecords;
using kvn::test::Write;

TEST(EndToEnd, SimulatedBoardRunsUntilSigtermThenQuits) {
  QTemporaryDir work;
  Write(work.filePath("kvnvb_DazEvo.set"), " 1 \r\n25\r\n");
  Program p(KVN_EXECUTABLE, work.path(), {});
  // With an empty command line the status box is written to standard error.
  ASSERT_TRUE(p.waitForError("kvnvb_DazEvo: Driver Properly Opened")) << p.errors().constData();
  p.process().terminate();  // SIGTERM
  ASSERT_TRUE(p.finish());
  EXPECT_EQ(p.process().exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p.process().exitCode(), 0) << p.errors().constData();
  EXPECT_EQ(ReadAll(work.filePath("kvnvb_DazEvo.set")), " 1 \r\n25\r\n");
}

TEST(EndToEnd, HeadlessLoggerWritesRecordsUntilSigterm) {
  QTemporaryDir work;
  // A period of 0 ticks: a record on every scan tick.
  Write(work.filePath("kvnvb_DazEvo.set"), " 0 \r\n0\r\n");
  const QString log = work.filePath("kvnvb_DazEvo.Log");
  Program p(KVN_EXECUTABLE, work.path(), {"/L"});
  QElapsedTimer t;
  t.start();
  while (ReadAll(log).count(" > ") < 3 && t.elapsed() < 60000) QThread::msleep(50);
  p.process().terminate();
  ASSERT_TRUE(p.finish());
  EXPECT_EQ(p.process().exitCode(), 0) << p.errors().constData();
  EXPECT_FALSE(p.errors().contains("kvnvb_DazEvo:")) << "no box with /L: " << p.errors().constData();

  const QList<QByteArray> lines = ReadAll(log).split('\n');
  ASSERT_GE(lines.size(), 8);
  for (qsizetype i = 0; i + 1 < lines.size(); ++i)
    EXPECT_TRUE(lines[i].endsWith('\r')) << "line " << i << " ends in CR LF";
  EXPECT_TRUE(lines.last().isEmpty());
  const QString date = R"(\d\d-\d\d-\d{4})", time = R"(\d\d:\d\d:\d\d)";
  auto matches = [&](qsizetype i, const QString& pattern) {
    const QString line = QString::fromLocal8Bit(lines[i]).chopped(1);
    return QRegularExpression("^" + pattern + "$").match(line).hasMatch();
  };
  EXPECT_TRUE(matches(0, "Log Started on " + date + " at " + time));
  EXPECT_EQ(lines[1].chopped(1), "Log File: " + QDir(work.path()).filePath("kvnvb_DazEvo.Log").toLocal8Bit());
  EXPECT_EQ(lines[2].chopped(1), "Log Data Header: TempCurrent TempHighSet, TempLowSet, "
                                 "Analog0, Analog1, Analog2, Analog3");
  const qsizetype last = lines.size() - 2;  // the close line
  const QString number = R"(-?(\d*\.)?\d+)";
  for (qsizetype i = 3; i < last - 1; ++i) {
    const QString counter = QString::number(i).rightJustified(8, ' ');
    EXPECT_TRUE(matches(i, counter + " " + date + " " + time + " > ( " + number + ",){6} " +
                               number))
        << lines[i].constData();
  }
  EXPECT_TRUE(matches(last - 1, QString::number(last - 1).rightJustified(8, ' ') + " " + date +
                                    " " + time + " # Log Closed by Program Exit"));
  EXPECT_TRUE(matches(last, "Log Closed on " + date + " at " + time));
}

// The log of the scripted board, whose readings follow its calls and not the
// time, with its dates, times and path masked: the same bytes as the
// recorded log that the Windows build's log is held to as well.
QByteArray MaskedLog(const QByteArray& log, int lines) {
  QByteArray masked;
  const QRegularExpression date(R"(\d\d-\d\d-\d{4})"), time(R"(\d\d:\d\d:\d\d)");
  for (const QByteArray& line : log.split('\n').mid(0, lines)) {
    QString text = QString::fromLatin1(line);
    text.replace(date, "<date>").replace(time, "<time>");
    if (text.startsWith("Log File: ")) text = "Log File: <path>\r";
    masked += text.toLatin1() + '\n';
  }
  return masked;
}

// The scripted board stands in for a maker's library, worked as ./run works
// one: from a copy of the program in a folder of its own, the build's folder
// left as it is.
TEST(EndToEnd, ScriptedBoardLogsTheRecordedBytes) {
  QTemporaryDir work;
  const QString bin = QFileInfo(KVN_EXECUTABLE).path();
  const QByteArray simulated = ReadAll(bin + "/libkvnapp_DazEvo.so");
  QProcess copy;
  copy.start("bash", {"-c", "source \"$0\" && kvn_program_with_library \"$@\"",
                      KVN_SOURCE_DIR "/scripts/setup.sh", bin, KVN_SCRIPTED_BOARD, work.path()});
  ASSERT_TRUE(copy.waitForFinished() && copy.exitCode() == 0) << copy.readAllStandardError().data();
  EXPECT_EQ(ReadAll(bin + "/libkvnapp_DazEvo.so"), simulated);
  Write(work.filePath("kvnvb_DazEvo.set"), " 0 \r\n0\r\n");  // a record every tick
  const QString log = work.filePath("kvnvb_DazEvo.Log");
  Program p(work.filePath("kvnvb_DazEvo"), work.path(), {"/L"});
  ASSERT_TRUE(WaitForRecords(log, 8));
  p.process().terminate();
  ASSERT_TRUE(p.finish());
  const QByteArray recorded = ReadAll(KVN_SCRIPTED_LOG);
  ASSERT_EQ(recorded.count("\r\n"), 11);
  EXPECT_EQ(MaskedLog(ReadAll(log), 11), recorded);
}

TEST(EndToEnd, HangUpQuitsAsTerminationDoes) {
  QTemporaryDir work;
  const QString log = work.filePath("kvnvb_DazEvo.Log");
  Program p(KVN_EXECUTABLE, work.path(), {"/L"});
  ASSERT_TRUE(WaitForRecords(log, 1));
  ASSERT_EQ(::kill(static_cast<pid_t>(p.process().processId()), SIGHUP), 0);
  ASSERT_TRUE(p.finish());
  EXPECT_EQ(p.process().exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p.process().exitCode(), 0);
  EXPECT_TRUE(ReadAll(log).contains("# Log Closed by Program Exit\r\nLog Closed on "));
  EXPECT_EQ(ReadAll(work.filePath("kvnvb_DazEvo.set")), " 0 \r\n10\r\n");
}

TEST(EndToEnd, ClosedStandardErrorDoesNotKillTheProgram) {
  QTemporaryDir work;
  // Standard error is a pipe nobody reads: the first message box, written
  // there, would raise SIGPIPE.
  Program p(KVN_EXECUTABLE, work.path(), {}, [] {
    int fds[2];
    if (::pipe(fds) == 0) {
      ::close(fds[0]);
      ::dup2(fds[1], 2);
      ::close(fds[1]);
    }
  });
  const QString state = work.filePath("kvnvb_DazEvo.set");
  ASSERT_TRUE(p.process().waitForStarted());
  QThread::msleep(1500);  // well past the status box
  ASSERT_EQ(p.process().state(), QProcess::Running);
  p.process().terminate();
  ASSERT_TRUE(p.finish());
  EXPECT_EQ(p.process().exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p.process().exitCode(), 0);
  EXPECT_EQ(ReadAll(state), " 0 \r\n10\r\n");
}

TEST(EndToEnd, LoggerStoppedByAFileSizeLimitKeepsWholeLinesAndFailsAtTheEnd) {
  QTemporaryDir work;
  Write(work.filePath("kvnvb_DazEvo.set"), " 0 \r\n0\r\n");  // a record every tick
  const QString log = work.filePath("kvnvb_DazEvo.Log");
  constexpr rlim_t kLimit = 1500;
  Program p(KVN_EXECUTABLE, work.path(), {"/L"}, [] {
    struct rlimit limit {kLimit, kLimit};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  });
  ASSERT_TRUE(p.waitForError("could not be written")) << p.errors().constData();
  ASSERT_EQ(p.process().state(), QProcess::Running) << "it keeps scanning without a log";
  p.process().terminate();
  ASSERT_TRUE(p.finish());
  EXPECT_EQ(p.process().exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p.process().exitCode(), 2);
  const QList<QByteArray> errors = p.errors().trimmed().split('\n');
  EXPECT_TRUE(errors.last().contains("status 2")) << p.errors().constData();

  const QByteArray bytes = ReadAll(log);
  EXPECT_LE(bytes.size(), static_cast<qsizetype>(kLimit));
  EXPECT_TRUE(bytes.endsWith("\r\n")) << "no torn last line";
  EXPECT_GT(bytes.count(" > "), 3);
}

TEST(EndToEnd, HelpPrintsTheOptionsWithoutADisplayAndTouchesNothing) {
  QTemporaryDir work;
  // No display, and a platform that would need one: the usage text is
  // printed before Qt starts.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) env.remove(name);
  env.insert("QT_QPA_PLATFORM", "xcb");
  for (const QStringList& args : {QStringList{"--help"}, QStringList{"/L", "/?"}}) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(work.path());
    p.start(KVN_EXECUTABLE, args);
    ASSERT_TRUE(p.waitForFinished(30000)) << args.join(' ').toStdString();
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
    const QByteArray out = p.readAllStandardOutput();
    EXPECT_TRUE(out.startsWith("Usage: kvnvb_DazEvo [/L] [/M[=ADDRESS:PORT]] [/Q[=URL]]\n")) << out.constData();
    EXPECT_TRUE(out.contains("\n  /?, -h, --help ")) << out.constData();
    EXPECT_EQ(p.readAllStandardError(), QByteArray());
  }
  // Neither the state file nor a log: the board was never opened.
  EXPECT_TRUE(QDir(work.path()).isEmpty());
}

TEST(EndToEnd, CutDriverLibraryIsToldLikeAMissingOne) {
  QTemporaryDir work;
  QTemporaryDir bin;
  ASSERT_TRUE(QFile::copy(KVN_EXECUTABLE, bin.filePath("kvnvb_DazEvo")));
  const QString library = QFileInfo(KVN_EXECUTABLE).dir().filePath("libkvnapp_DazEvo.so");
  const QString cut = bin.filePath("libkvnapp_DazEvo.so");
  ASSERT_TRUE(QFile::copy(library, cut));
  QFile file(cut);
  ASSERT_TRUE(file.resize(file.size() / 2));
  Program p(bin.filePath("kvnvb_DazEvo"), work.path(), {"/L"});
  ASSERT_TRUE(p.finish());
  EXPECT_EQ(p.process().exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p.process().exitCode(), 1);
  EXPECT_TRUE(p.errors().contains("libkvnapp_DazEvo.so could not be loaded (the file is cut short"))
      << p.errors().constData();
  EXPECT_TRUE(p.errors().contains("Program did not properly start, exiting..."));
  EXPECT_EQ(ReadAll(work.filePath("kvnvb_DazEvo.set")), " 0 \r\n10\r\n");
}

TEST(EndToEnd, MissingDriverLibraryIsToldAndTheStateFileWrittenBack) {
  QTemporaryDir work;
  QTemporaryDir bin;
  const QString copy = bin.filePath("kvnvb_DazEvo");
  ASSERT_TRUE(QFile::copy(KVN_EXECUTABLE, copy));
  Write(work.filePath("kvnvb_DazEvo.set"), " 3 \r\n42\r\n");
  Program p(copy, work.path(), {});
  ASSERT_TRUE(p.finish());
  const QByteArray errors = p.errors();
  EXPECT_TRUE(errors.contains("libkvnapp_DazEvo.so")) << errors.constData();
  EXPECT_TRUE(errors.contains("kvnvb_DazEvo: Driver did not Open")) << errors.constData();
  EXPECT_TRUE(errors.contains("kvnvb_DazEvo: Program did not properly start, exiting..."))
      << errors.constData();
  EXPECT_EQ(p.process().exitCode(), 1);
  EXPECT_EQ(ReadAll(work.filePath("kvnvb_DazEvo.set")), " 3 \r\n42\r\n");
}

TEST(EndToEnd, RotatedByLogrotateLosesAndRepeatsNoRecord) {
  const QString logrotate = QStandardPaths::findExecutable("logrotate", {"/usr/sbin", "/sbin"});
  if (logrotate.isEmpty()) GTEST_SKIP() << "logrotate is not installed (apt-get install logrotate)";
  QTemporaryDir work;
  Write(work.filePath("kvnvb_DazEvo.set"), " 0 \r\n0\r\n");  // a record every tick
  const QString log = work.filePath("kvnvb_DazEvo.Log");
  Program p(KVN_EXECUTABLE, work.path(), {"/L"});
  ASSERT_TRUE(WaitForRecords(log, 3));
  // The shipped configuration, for the test's log and program.
  QString conf = QString::fromUtf8(ReadAll(KVN_SOURCE_DIR "/packaging/kvnvb-dazevo.logrotate"));
  conf.replace("/var/lib/kvnvb-dazevo/kvnvb_DazEvo.Log", log)
      .replace(QRegularExpression(R"((postrotate\n)[\s\S]*(\n\s*endscript))"),
               QString("\\1kill -USR1 %1\\2").arg(p.process().processId()));
  Write(work.filePath("conf"), conf.toUtf8());
  for (int n = 0; n < 2; ++n) {
    const QStringList args{"-f", "-s", work.filePath("state"), work.filePath("conf")};
    ASSERT_EQ(QProcess::execute(logrotate, args), 0);
    ASSERT_TRUE(WaitForRecords(log, 3));
  }
  p.process().terminate();
  ASSERT_TRUE(p.finish());
  QProcess gzip;
  gzip.start("gzip", {"-dc", log + ".2.gz"});
  ASSERT_TRUE(gzip.waitForFinished());
  // Oldest first, each file reads on its own and leads to the next; its
  // records are counted without a gap, and their times never go back.
  const QRegularExpression record(R"(^ *(\d+) (\d\d)-(\d\d)-(\d{4}) (\S+) [>#] )");
  QString latest;
  const QByteArray files[] = {gzip.readAllStandardOutput(), ReadAll(log + ".1"), ReadAll(log)};
  for (const QByteArray& bytes : files) {
    const QStringList lines = QString::fromLatin1(bytes).split("\r\n");
    ASSERT_GT(lines.size(), 6) << bytes.constData();
    EXPECT_TRUE(lines[0].startsWith("Log Started on ") && lines[1] == "Log File: " + log &&
                lines[2].startsWith("Log Data Header: ") &&
                lines[lines.size() - 2].startsWith(&bytes == &files[2]
                                                       ? "Log Closed on "
                                                       : "Log Continued in a New File on "))
        << bytes.constData();
    for (qsizetype i = 3; i < lines.size() - 2; ++i) {
      const auto match = record.match(lines[i]);
      ASSERT_EQ(match.captured(1), QString::number(i)) << lines[i].toStdString();
      const QString at =
          match.captured(4) + match.captured(2) + match.captured(3) + match.captured(5);
      EXPECT_GE(at, std::exchange(latest, at)) << lines[i].toStdString();
    }
  }
}

TEST(EndToEnd, SecondLoggerInTheFolderIsRefused) {
  QTemporaryDir work;
  const QString log = work.filePath("kvnvb_DazEvo.Log");
  Program first(KVN_EXECUTABLE, work.path(), {"/L"});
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
  EXPECT_EQ(ReadAll(log).count("Log Started on "), 1) << "a line of the second logger";
}

// The first shown window whose title holds the text, waited for; empty on
// timeout.
}  // namespace
