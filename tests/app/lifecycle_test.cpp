// Start-up and Quit with the fake driver and scripted boxes, in a temporary
// working directory.
#include "app/lifecycle.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QScrollBar>
#include <QTest>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <fstream>
#include <functional>

#include "app/chart_host.h"
#include "chart/strip_chart_window.h"
#include "install/driver_installer.h"
#include "panel/env_form.h"
#include "qt_support/tick_timer.h"
#include "support/fake_driver.h"
#include "support/scripted_dialogs.h"

namespace kvn {
namespace {

using Texts = std::vector<std::string>;

// Records the installation steps into the driver's call list, so their order
// against the first board call can be checked.
class RecordingInstallation : public Installation {
 public:
  // Holds a reference to the fixture's driver call list, so that list must outlive this object; in
  // LifecycleTest the driver member is declared earlier and is therefore built first.
  explicit RecordingInstallation(std::vector<std::string>& calls) : calls_(calls) {}
  void InstallDriverFiles() override { calls_.push_back("InstallDriverFiles"); }
  void InstallFormatLibrary() override { calls_.push_back("InstallFormatLibrary"); }
  // Returns whatever a test put into failed; left empty, start-up has no installation failure to
  // tell.
  std::vector<std::string> failures() const override { return failed; }
  std::vector<std::string> failed;

 private:
  std::vector<std::string>& calls_;
};

// Each test runs with a temporary folder as the working directory, so the state file, logs and
// temporaries the code under test writes land there and vanish afterwards.
class LifecycleTest : public ::testing::Test {
 protected:
  // dir_ is built before this body runs, so setCurrent enters an existing folder; the destructor
  // body runs before dir_ is destroyed, so the old directory is restored before the folder is
  // removed.
  LifecycleTest() : installation_(driver.calls) {
    previousDir_ = QDir::currentPath();
    QDir::setCurrent(dir_.path());
  }
  ~LifecycleTest() override { QDir::setCurrent(previousDir_); }

  // Builds the window and its life cycle; attachProblem stands for a driver
  // library that could not be loaded.
  void make(std::string attachProblem = {}) {
    // Each call replaces the previous form and life cycle, which lets one test run start-up
    // several times.
    form = std::make_unique<EnvForm>(context());
    lifecycle = std::make_unique<Lifecycle>(*form, context(), installation_,
                                            [attachProblem]() -> std::optional<std::string> {
                                              // An empty text means the driver library loaded; any
                                              // other text is handed back as the problem to tell,
                                              // as in the unusable-library test.
                                              if (attachProblem.empty()) return std::nullopt;
                                              return attachProblem;
                                            });
  }
  StartOutcome start(const std::string& commandLine, std::string attachProblem = {}) {
    make(std::move(attachProblem));
    return lifecycle->startUp(commandLine);
  }
  // The form and its life cycle are fed the same fixture members: the fake driver, the values, the
  // scripted boxes and the stepping clock.
  PanelContext context() { return {driver, values, dialogs, clock}; }

  void putStateFile(const std::string& bytes) {
    // Binary mode keeps the CR LF bytes exactly as given, so the test controls every byte the
    // program reads.
    std::ofstream(stateFile(), std::ios::binary) << bytes;
  }
  std::string stateFileContent() const {
    std::ifstream in(stateFile(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  std::string stateFile() const { return dir_.filePath("kvnvb_DazEvo.set").toStdString(); }

  template <typename T>
  T* child(const char* name) const {
    // A missing widget is reported with its object name and nullptr comes back, so the caller
    // fails at that name rather than later.
    T* w = form->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  QString text(const char* lineEdit) const { return child<QLineEdit>(lineEdit)->text(); }
  bool framesShown(const char* shown, const char* hidden) const {
    // isHidden is used rather than isVisible because the form is usually never shown, and then no
    // child would count as visible.
    return !child<QGroupBox>(shown)->isHidden() && child<QGroupBox>(hidden)->isHidden();
  }

  test::FakeDriver driver;
  ProgramValues values;
  test::ScriptedDialogs dialogs;
  test::SteppingClock clock;
  std::unique_ptr<EnvForm> form;
  std::unique_ptr<Lifecycle> lifecycle;

 private:
  QTemporaryDir dir_;
  QString previousDir_;

 protected:
  // Declared last, so it is built after driver, whose call list it records into.
  RecordingInstallation installation_;
};

TEST_F(LifecycleTest, OpenedBoardWithEmptyCommandLine) {
  // The first line holds the stored board index and the second the log time; here index 1 and 25.
  putStateFile(" 1 \r\n25\r\n");
  EXPECT_EQ(start(""), StartOutcome::Running);

  EXPECT_EQ(dialogs.texts(), Texts{"Driver Properly Opened"});
  EXPECT_EQ(dialogs.shown[0].title, "kvnvb_DazEvo");
  // Installation first, then the open at the stored index, then the ranges.
  ASSERT_GE(driver.calls.size(), 4u);
  EXPECT_EQ(driver.calls[0], "InstallDriverFiles");
  EXPECT_EQ(driver.calls[1], "InstallFormatLibrary");
  EXPECT_EQ(driver.calls[2], "vbapp_Open(1)");
  EXPECT_EQ(driver.calls[3], "vbapp_CardRangesL()");
  EXPECT_EQ(driver.count("vbapp_Open"), 1);  // selecting the entry does not re-open

  auto* list = child<QComboBox>("brdAddrList");
  ASSERT_EQ(list->count(), 2);
  EXPECT_EQ(list->itemText(0), "300");
  EXPECT_EQ(list->itemText(1), "340");
  // The stored index 1 picks the second address, "340".
  EXPECT_EQ(list->currentIndex(), 1);
  EXPECT_EQ(text("Base_IO_0"), "300");
  EXPECT_EQ(text("Extent_IO_1"), "16");
  EXPECT_EQ(text("Base_IO_2"), "");
  EXPECT_EQ(text("logTime"), "25");
  EXPECT_EQ(values.appDir, QDir::toNativeSeparators(QDir::currentPath()).toStdString());

  // The scan timer runs every 100 ms once the board opens.
  EXPECT_TRUE(form->brdTimer1()->isActive());
  EXPECT_EQ(form->brdTimer1()->interval(), 100);
  EXPECT_EQ(form->brdTimer1()->objectName(), "brdTimer1");
  EXPECT_TRUE(framesShown("anaFrame", "anaTypeFrame"));
  EXPECT_TRUE(framesShown("brdFrame", "logFrame"));
  EXPECT_EQ(text("anaStart"), "0");
  EXPECT_EQ(text("anaEnd"), "8");
  EXPECT_EQ(form->pos(), QPoint(7, 7));
  EXPECT_EQ(form->windowTitle(), "korvan PC/104 Environmental Fan Access Panel");
}

TEST_F(LifecycleTest, CommandLineFormsDecideStatusBoxAndLogging) {
  struct Case {
    const char* commandLine;
    bool statusBox;
    bool logging;
  };
  // Only a blank or all-space line brings the status box; "/L" is found without regard to case or
  // place, even inside "/LOG" or between other words, while "/X" or a backslash form gives neither
  // box nor logging.
  const Case cases[] = {
      {"", true, false},         {"   ", true, false},    {"/l", false, true},
      {"  /L  ", false, true},   {"/LOG", false, true},   {"x /l y", false, true},
      {"/X", false, false},      {"\\L", false, false},
  };
  for (const Case& c : cases) {
    // The fixture is reused across cases, so calls and boxes are cleared each time; the state file
    // is not.
    driver.calls.clear();
    dialogs.shown.clear();
    EXPECT_EQ(start(c.commandLine), StartOutcome::Running) << c.commandLine;
    EXPECT_EQ(dialogs.shown.size(), c.statusBox ? 1u : 0u) << c.commandLine;
    EXPECT_EQ(child<QAction>("brdLogging")->isChecked(), c.logging) << c.commandLine;
    EXPECT_EQ(framesShown("logFrame", "brdFrame"), c.logging) << c.commandLine;
  }
}

TEST_F(LifecycleTest, EveryStatusIsToldAndAFailedOpenEndsTheProgram) {
  struct Case {
    std::int32_t status;
    const char* message;
  };
  // Zero and one have their own texts; any other status is shown as a number, with a space before
  // a non-negative one and the minus sign in that place for a negative one.
  const Case cases[] = {
      {0, "Driver not Closed"},
      {1, "Driver did not Open"},
      {7, "Driver Error: 7"},
      {-3, "Driver Error:-3"},
  };
  for (const Case& c : cases) {
    putStateFile(" 1 \r\n25\r\n");
    driver.calls.clear();
    dialogs.shown.clear();
    // The next vbapp_Open returns this status.
    driver.script("vbapp_Open", {c.status});
    EXPECT_EQ(start(""), StartOutcome::Failed);
    EXPECT_EQ(dialogs.texts(), (Texts{c.message, "Program did not properly start, exiting..."}));
    // Quit ran: the state file holds what was read, the driver is closed.
    EXPECT_EQ(stateFileContent(), " 1 \r\n25\r\n");
    EXPECT_EQ(driver.count("vbapp_Close"), 1);
    // After a failed open the ranges are never asked for.
    EXPECT_EQ(driver.count("vbapp_CardRangesL"), 0);
    EXPECT_TRUE(lifecycle->quitDone());
  }
}

// /L drops the status box even when the open fails, and logging is not switched on.
TEST_F(LifecycleTest, FailedOpenWithSlashLShowsOnlyTheExitBoxAndDoesNotLog) {
  driver.script("vbapp_Open", {1});
  EXPECT_EQ(start("/L"), StartOutcome::Failed);
  EXPECT_EQ(dialogs.texts(), Texts{"Program did not properly start, exiting..."});
  EXPECT_FALSE(child<QAction>("brdLogging")->isChecked());
}

// The library problem is told first; Open is never called, and the state file, absent before, is
// written with the default index 0 and time 10.
TEST_F(LifecycleTest, UnusableDriverLibraryIsToldThenStartUpFails) {
  EXPECT_EQ(start("", "The board driver library /x/lib.so could not be loaded (gone)."),
            StartOutcome::Failed);
  EXPECT_EQ(dialogs.texts(),
            (Texts{"The board driver library /x/lib.so could not be loaded (gone).",
                   "Driver did not Open", "Program did not properly start, exiting..."}));
  EXPECT_EQ(driver.count("vbapp_Open"), 0);
  EXPECT_EQ(stateFileContent(), " 0 \r\n10\r\n");
}

TEST_F(LifecycleTest, InstallationFailuresAreToldBeforeTheBoardOpens) {
  installation_.failed = {"Could not copy a to b", "Could not copy c to d"};
  EXPECT_EQ(start(""), StartOutcome::Running);
  // The failures follow a heading, each joined by CR LF, in one box shown before the status box;
  // start-up still runs.
  EXPECT_EQ(dialogs.texts(),
            (Texts{"The driver support files could not all be put in place:\r\n"
                   "Could not copy a to b\r\nCould not copy c to d",
                   "Driver Properly Opened"}));
}

// Index 5 with two entries selects nothing, yet the board is opened at 5 and Quit writes 5 back
// unchanged.
TEST_F(LifecycleTest, StoredIndexOutsideTheListSelectsNothing) {
  putStateFile(" 5 \r\n10\r\n");
  EXPECT_EQ(start("/X"), StartOutcome::Running);
  EXPECT_EQ(child<QComboBox>("brdAddrList")->currentIndex(), -1);
  EXPECT_EQ(driver.calls[2], "vbapp_Open(5)");
  lifecycle->quit();
  EXPECT_EQ(stateFileContent(), " 5 \r\n10\r\n");

  // A negative stored index selects nothing either.
  putStateFile("-2 \r\n10\r\n");
  EXPECT_EQ(start("/X"), StartOutcome::Running);
  EXPECT_EQ(child<QComboBox>("brdAddrList")->currentIndex(), -1);
}

TEST_F(LifecycleTest, QuitWritesStateClosesDriverAndWindowOnce) {
  EXPECT_EQ(start("/X"), StartOutcome::Running);
  form->show();
  // The log time is stored as the field's text, so "1,5" is written back as it stands.
  child<QLineEdit>("logTime")->setText("1,5");
  // The index written comes from the program values, not from the list.
  values.brdAddrIndex = 1;
  child<QPushButton>("brdQuitKey")->click();
  EXPECT_EQ(stateFileContent(), " 1 \r\n1,5\r\n");
  EXPECT_EQ(driver.count("vbapp_Close"), 1);
  EXPECT_FALSE(form->isVisible());
  EXPECT_FALSE(form->brdTimer1()->isActive());

  // File, Quit after the window is gone, or a signal, does nothing more.
  child<QAction>("brdQuit")->trigger();
  // Quit has already run, so neither the menu entry nor a termination closes the driver a second
  // time.
  lifecycle->terminate();
  EXPECT_EQ(driver.count("vbapp_Close"), 1);
}

TEST_F(LifecycleTest, FileQuitRunsTheQuitOperation) {
  EXPECT_EQ(start("/X"), StartOutcome::Running);
  // With no state file put, the defaults index 0 and time 10 are written.
  child<QAction>("brdQuit")->trigger();
  EXPECT_EQ(driver.count("vbapp_Close"), 1);
  EXPECT_EQ(stateFileContent(), " 0 \r\n10\r\n");
}

TEST_F(LifecycleTest, StateFileThatCannotBeWrittenIsTold) {
  EXPECT_EQ(start("/X"), StartOutcome::Running);
  // A folder in the file's place: the replacement cannot be renamed over it.
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(stateFile()) + "/inside"));
  lifecycle->quit();
  ASSERT_EQ(dialogs.shown.size(), 1u);
  // The box names the file that could not be written, and the driver is still closed afterwards.
  EXPECT_NE(dialogs.shown[0].text.find("kvnvb_DazEvo.set"), std::string::npos);
  EXPECT_EQ(driver.count("vbapp_Close"), 1);
}

TEST_F(LifecycleTest, NoScanTickRunsOnceQuitHasBegun) {
  // A box of Quit (the state file cannot be written) waits for its answer:
  // the scan timer is already stopped then, so no tick can reach the log
  // that Quit has just closed.
  struct Watching : test::ScriptedDialogs {
    std::function<void()> onMessage;
    // Records the box as usual, then lets the test look at the program's state while the box is
    // up.
    void messageBox(const std::string& t, const std::string& title) override {
      ScriptedDialogs::messageBox(t, title);
      if (onMessage) onMessage();
    }
  } watching;
  bool timerActiveAtBox = true;
  watching.onMessage = [&] { timerActiveAtBox = form->brdTimer1()->isActive(); };
  // Built by hand rather than with make, so that the watching boxes are the ones used.
  form = std::make_unique<EnvForm>(PanelContext{driver, values, watching, clock});
  lifecycle = std::make_unique<Lifecycle>(*form, PanelContext{driver, values, watching, clock},
                                          installation_, [] { return std::optional<std::string>(); });
  ASSERT_EQ(lifecycle->startUp("/L"), StartOutcome::Running);
  ASSERT_TRUE(form->brdTimer1()->isActive());
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(stateFile()) + "/inside"));
  lifecycle->quit();
  ASSERT_EQ(watching.shown.size(), 1u);
  EXPECT_FALSE(timerActiveAtBox);
}

TEST_F(LifecycleTest, StartRemovesStaleTemporariesBesideTheStateFile) {
  // Left by a run killed while it replaced the state file; its process is gone.
  const QString stale = QDir::current().filePath(".~kvn-999999999-0-1.tmp");
  // Only names of the program's temporary pattern are removed; the unrelated notes.tmp must stay.
  std::ofstream(stale.toStdString()) << " 5 \r\n";
  const QString other = QDir::current().filePath("notes.tmp");
  std::ofstream(other.toStdString()) << "mine";
  EXPECT_EQ(start("/X"), StartOutcome::Running);
  EXPECT_FALSE(QFile::exists(stale));
  EXPECT_TRUE(QFile::exists(other));
}

TEST_F(LifecycleTest, TerminationDuringStartUpQuitsWhenStartUpEnds) {
  // The status box is where start-up waits; a signal arrives while it is up.
  struct Interrupting : test::ScriptedDialogs {
    // A pointer to a pointer, because the boxes exist before the life cycle does; boxes shown
    // before raw is set do nothing.
    Lifecycle** target = nullptr;
    void messageBox(const std::string& t, const std::string& title) override {
      ScriptedDialogs::messageBox(t, title);
      if (*target) (*target)->terminate();
    }
  } interrupting;
  Lifecycle* raw = nullptr;
  interrupting.target = &raw;
  form = std::make_unique<EnvForm>(PanelContext{driver, values, interrupting, clock});
  RecordingInstallation inst(driver.calls);
  Lifecycle life(*form, PanelContext{driver, values, interrupting, clock}, inst, nullptr);
  raw = &life;
  // Start-up ends as Terminated, and the Quit it held back has run exactly once, closing the
  // driver and writing the default state.
  EXPECT_EQ(life.startUp(""), StartOutcome::Terminated);
  EXPECT_TRUE(life.quitDone());
  EXPECT_EQ(driver.count("vbapp_Close"), 1);
  EXPECT_EQ(stateFileContent(), " 0 \r\n10\r\n");
}

TEST_F(LifecycleTest, SimulatedBoardSaysSoInTheCaption) {
  // A simulated driver adds a suffix to the window title.
  driver.simulated = true;
  start("/X");
  EXPECT_EQ(form->windowTitle(),
            "korvan PC/104 Environmental Fan Access Panel (simulated board)");
}

TEST_F(LifecycleTest, AnyCommandLineIsSafe) {
  // A mebibyte of letters, then the option, then a thousand bytes with the high bit set; the
  // option is still found.
  std::string huge(1 << 20, 'a');
  huge += " /l ";
  huge += std::string(1000, '\xff');
  EXPECT_EQ(start(huge), StartOutcome::Running);
  EXPECT_TRUE(child<QAction>("brdLogging")->isChecked());
  // StartCommand trims the spaces and upper-cases the rest; an embedded NUL is kept, so the length
  // stays 3.
  EXPECT_EQ(Lifecycle::StartCommand("  a/lB  "), "A/LB");
  EXPECT_EQ(Lifecycle::StartCommand(std::string("\0/l", 3)), std::string("\0/L", 3));
}

// The Graph box and the strip chart, wired as the program wires them.
class ChartWiringTest : public LifecycleTest {
 protected:
  class NoKeys : public KeyState {
    // No key ever reads as pressed, so no chart behaviour tied to keys is triggered.
    std::int16_t GetAsyncKeyState(int) override { return 0; }
  };
  void makeWithChart() {
    // The chart host is built on the finished form and life cycle, with a temporary folder as the
    // program's folder.
    make();
    chartHost = std::make_unique<ChartHost>(
        ChartContext{driver, values, dialogs, keys, chartValues, exeDir.path().toStdString()},
        *form, *lifecycle);
  }
  void clickGraph() { child<QCheckBox>("Graph_chk")->click(); }
  // Starts the panel and opens the chart with the Graph box.
  StripChartWindow* startWithChartOpen() {
    makeWithChart();
    EXPECT_EQ(lifecycle->startUp("/X"), StartOutcome::Running);
    clickGraph();
    return chartHost->window();
  }

  QTemporaryDir exeDir;
  NoKeys keys;
  ChartValues chartValues;
  std::unique_ptr<ChartHost> chartHost;
};

TEST_F(ChartWiringTest, GraphOpensOneChartAndBringsItForwardWithoutResetting) {
  StripChartWindow* chart = startWithChartOpen();
  ASSERT_NE(chart, nullptr);
  // The box does not stay checked after a click; it works as a command.
  EXPECT_FALSE(child<QCheckBox>("Graph_chk")->isChecked());
  EXPECT_TRUE(chart->isVisible());
  EXPECT_TRUE(chart->timer().isActive());
  chart->tick();
  chart->tick();
  const int writePos = chart->model().writePos();

  clickGraph();
  EXPECT_EQ(chartHost->window(), chart);
  // A second click brings the same chart forward; its write position, moved by the two ticks, is
  // not reset.
  EXPECT_EQ(chart->model().writePos(), writePos);

  // Closed, it opens afresh at the next click.
  chart->close();
  // Flushing deferred deletes destroys the closed chart, so the host sees it gone.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(chartHost->window(), nullptr);
  clickGraph();
  ASSERT_NE(chartHost->window(), nullptr);
  // A fresh chart starts at write position 70 again.
  EXPECT_EQ(chartHost->window()->model().writePos(), 70);
}

TEST_F(ChartWiringTest, QuitClosesTheChartBeforeTheBoardAndNothingReadsItAfter) {
  StripChartWindow* chart = startWithChartOpen();
  ASSERT_NE(chart, nullptr);
  // Setting the speed scroll to 1 gives the chart 1 ms ticks, so any tick left running after Quit
  // would add driver calls within the wait below.
  chart->findChild<QScrollBar*>("speed_scroll")->setValue(1);
  QTest::qWait(20);

  lifecycle->terminate();  // as SIGTERM does
  // The driver close is the last call, so the chart stopped before the board was closed.
  ASSERT_EQ(driver.calls.back(), "vbapp_Close()");
  const std::size_t closedAt = driver.calls.size();
  EXPECT_TRUE(chartHost->window() == nullptr || !chartHost->window()->isVisible());
  QTest::qWait(30);  // thirty 1 ms ticks' time
  EXPECT_EQ(driver.calls.size(), closedAt);
}

// The chart's Settings button opens one shared dialog for the record it
// chose; a later click only brings it forward, and it keeps to its record.
TEST_F(ChartWiringTest, SettingsOpensOneDialogThatKeepsItsRecordUntilItCloses) {
  StripChartWindow* chart = startWithChartOpen();
  ASSERT_NE(chart, nullptr);
  auto* trace0 = chart->findChild<QComboBox*>("Chnsrc_lst_0");
  auto* settingsButton = chart->findChild<QPushButton*>("Settings");
  // With this radio button the dialog edits the record chosen in trace 0's list, here entry 3,
  // titled "Analog Sensor 4".
  chart->findChild<QRadioButton*>("Ind_rad")->click();
  trace0->setCurrentIndex(3);
  settingsButton->click();
  SettingsDialog* dialog = chartHost->settings();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(dialog->editor().channel(), 3);
  auto* title = dialog->findChild<QLineEdit*>("Title_txt");
  EXPECT_EQ(title->text(), "Analog Sensor 4");
  title->setText("Pressure");

  // Another trace chosen: editChan moves on, the open dialog does not.
  trace0->setCurrentIndex(5);
  settingsButton->click();
  // editChan follows the new choice while the open dialog keeps record 3 and the edited title.
  EXPECT_EQ(chartValues.editChan, 5);
  ASSERT_EQ(chartHost->settings(), dialog);
  EXPECT_EQ(title->text(), "Pressure") << "not loaded again";
  dialog->findChild<QPushButton*>("Apply_cmd")->click();
  // Apply writes only the dialog's own record.
  EXPECT_EQ(chartValues.chanTable[3].Title, "Pressure");
  EXPECT_EQ(chartValues.chanTable[5].Title, "Analog Sensor 6");

  // The dialog outlives the chart; Quit closes it as its close box would.
  chart->close();
  EXPECT_TRUE(dialog->isVisible());
  lifecycle->terminate();
  // Flushing deferred deletes destroys the dialog closed by Quit, so settings() is null; the
  // applied title is then expected back at its default.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(chartHost->settings(), nullptr);
  EXPECT_EQ(chartValues.chanTable[3].Title, "Analog Sensor 4");
  EXPECT_EQ(chartValues.chanTable[5].Title, "Analog Sensor 6");
}

}  // namespace
}  // namespace kvn
