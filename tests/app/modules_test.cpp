// The real executable copied with the simulated board into a folder where a
// module is missing or cut short: its option is refused before the board or
// a log is touched, with the status of a refused option and a sentence that
// names the module, its folder and why.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "support/program.h"

namespace {

using kvn::test::Program;

TEST(Modules, AMissingOrCutModuleRefusesItsOptionBeforeTheBoard) {
  struct Case {
    QStringList args;
    const char* cut;  // the module copied cut short; none: no module at all
    int status;
    const char* told;  // %1: the program's folder
  };
  const Case cases[] = {
      {{"/L", "/M"}, nullptr, 3,
       "The metrics endpoint cannot be served: its module libkvnvb_DazEvo_metrics.so in %1 could "
       "not be loaded (cannot open shared object file: No such file or directory). Reinstall "
       "kvnvb_DazEvo (its package puts the module beside the program), or start it without /M."},
      {{"/L", "/Q=mqtt://127.0.0.1:1"}, "libkvnvb_DazEvo_mqtt.so", 4,
       "The readings cannot be published over MQTT: its module libkvnvb_DazEvo_mqtt.so in %1 "
       "could not be loaded (the file is cut short; it may have been copied only in part). "
       "Reinstall kvnvb_DazEvo (its package puts the module beside the program), or start it "
       "without /Q."},
  };
  const QDir built = QFileInfo(KVN_EXECUTABLE).dir();
  for (const Case& c : cases) {
    QTemporaryDir bin;
    QTemporaryDir work;
    ASSERT_TRUE(QFile::copy(KVN_EXECUTABLE, bin.filePath("kvnvb_DazEvo")));
    ASSERT_TRUE(QFile::copy(built.filePath("libkvnapp_DazEvo.so"),
                            bin.filePath("libkvnapp_DazEvo.so")));
    if (c.cut) {
      QFile module(bin.filePath(c.cut));
      ASSERT_TRUE(QFile::copy(built.filePath(c.cut), module.fileName()));
      ASSERT_TRUE(module.resize(module.size() / 2));
    }
    Program p(bin.filePath("kvnvb_DazEvo"), work.path(), c.args);
    ASSERT_TRUE(p.finish());
    EXPECT_EQ(p.process().exitCode(), c.status);
    EXPECT_TRUE(p.errors().contains(QString(c.told).arg(bin.path()).toUtf8()))
        << p.errors().constData();
    EXPECT_TRUE(QDir(work.path()).isEmpty()) << "the board or a log was touched";
  }
}

}  // namespace
