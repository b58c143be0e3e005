/*
 * Runs the main panel window. The constructor builds the Designer form, fills the lists, and ties
 * a TickTimer and the controls to a PanelScan that owns the readings and the log. The scan pushes
 * readings through a listener into showReadings and each log record into showLog, so the display
 * follows the scan rather than the buttons. Logging buttons act on the scan's LogWriter and hand
 * each result, with the state from before the request, to showLog. Address changes close and
 * reopen the board through the shared driver.
 */
#include "panel/env_form.h"

#include <QLabel>
#include <QMenuBar>
#include <QTimer>

#include "driver/card_ranges.h"
#include "forms/num_forms.h"
#include "logging/log_record.h"
#include "panel/board_logic.h"
#include "program/delay.h"
#include "qt_support/list_boxes.h"
#include "qt_support/qt_text.h"
#include "qt_support/tick_timer.h"
#include "ui_envForm.h"

namespace kvn {

EnvForm::EnvForm(PanelContext context, QWidget* parent)
    : QMainWindow(parent),
      ui_(std::make_unique<Ui::envForm>()),
      ctx_(context),
      scan_(context.driver, context.values, context.clock) {
  // setupUi must come first: SetUpLists, the list resets and the findChild lookups below all need
  // the form's widgets to exist.
  ui_->setupUi(this);
  SetUpLists(*this);
  setCaption(false);
  // The client area is 8565 x 2775 twips below the menu bar, at 15 a pixel.
  resize(571, 185 + menuBar()->sizeHint().height());

  // Lists start with nothing selected.
  for (QComboBox* list : {ui_->tmpSensor, ui_->brdOffset, ui_->anaTypeList, ui_->brdAddrList})
    list->setCurrentIndex(-1);
  // Labels are found by the names anaValue_0 onward, one per analog channel, so the Designer names
  // must keep that pattern.
  for (std::size_t n = 0; n < anaValue_.size(); ++n)
    anaValue_[n] = findChild<QLabel*>(QStringLiteral("anaValue_%1").arg(n));

  // The PC/104 Interface frame is in view when the window opens; the Logging
  // menu brings the Logging frame.
  showLoggingFrame(false);
  ui_->anaTypeFrame->hide();

  // Ticks on time: the log's records are paced by them.
  brdTimer1_ = new TickTimer(this);
  // The timer is parented to the window, which deletes it. The listeners capture this, and scan_
  // is a member, so they end with the window.
  brdTimer1_->setObjectName(QStringLiteral("brdTimer1"));
  connect(brdTimer1_, &TickTimer::timeout, this, &EnvForm::scanTick);
  scan_.addReadingsListener(
      [this](const Readings& readings, ReadGroups groups) { showReadings(readings, groups); });
  scan_.setRecordListener(
      [this](const LogResult& result) { showLog(result, LogState::kRecording); });

  connectHandlers();
  connectBoardHandlers();
}

EnvForm::~EnvForm() = default;

void EnvForm::connectHandlers() {
  connect(ui_->brdQuitKey, &QPushButton::clicked, this, &EnvForm::quitRequested);
  connect(ui_->brdQuit, &QAction::triggered, this, &EnvForm::quitRequested);
  connect(ui_->brdAddrList, &QComboBox::activated, this, &EnvForm::onAddressChange);
  connect(ui_->anaTypeReturn, &QPushButton::clicked, this, [this] { showAnalogInformation(); });
  // The Graph box works as a button: it never stays ticked, and each click
  // that ticked it brings up the strip chart.
  connect(ui_->Graph_chk, &QCheckBox::clicked, this, [this] {
    if (!ui_->Graph_chk->isChecked()) return;
    ui_->Graph_chk->setChecked(false);
    emit chartRequested();
  });

  // The scan's inputs follow their controls.
  connect(ui_->tmpSensor, &QComboBox::currentTextChanged, this,
          [this](const QString& text) { scan_.setSensor(SensorNumber(S(text))); });
  connect(ui_->brdContinuousScan, &QAction::toggled, this,
          [this](bool on) { scan_.setContinuousScan(on); });
  connect(ui_->logTime, &QLineEdit::textChanged, this,
          [this](const QString& text) { scan_.setLogPeriod(NumValue(S(text))); });
  // The signals above fire only on later edits, so the current sensor and logging period are
  // handed to the scan once here.
  scan_.setSensor(SensorNumber(S(ui_->tmpSensor->currentText())));
  scan_.setLogPeriod(NumValue(S(ui_->logTime->text())));
  connectLogging();
}

void EnvForm::setCaption(bool simulated) {
  QString caption = QString::fromLatin1(kMainCaption);
  if (simulated) caption += QString::fromLatin1(kSimulatedSuffix);
  setWindowTitle(caption);
}

void EnvForm::ReadRanges() {
  // The driver fills the shared card ranges, which FormatRanges then turns into the texts shown
  // below.
  ctx_.driver.vbapp_CardRangesL(ctx_.values.cardRanges);
  const RangeTexts t = FormatRanges(ctx_.values.cardRanges);

  // The frame has four fields of each kind; further ranges still get their
  // entry in the bus address list.
  auto field = [this](const char* array, std::size_t n) {
    // Fields are looked up by names such as Base_IO_0. A range with no matching field is skipped
    // here but still gets its list entry.
    return findChild<QLineEdit*>(QString::fromLatin1(array) + QLatin1Char('_') +
                                 QString::number(n));
  };
  for (std::size_t n = 0; n < t.ioBase.size(); ++n) {
    if (auto* f = field("Base_IO", n)) f->setText(Q(t.ioBase[n]));
    ui_->brdAddrList->addItem(Q(t.ioBase[n]));
    if (auto* f = field("Extent_IO", n)) f->setText(Q(t.ioExtent[n]));
  }
  for (std::size_t n = 0; n < t.memBase.size(); ++n) {
    if (auto* f = field("Base_MEM", n)) f->setText(Q(t.memBase[n]));
    if (auto* f = field("Extent_Mem", n)) f->setText(Q(t.memExtent[n]));
  }
}

void EnvForm::selectAddressEntry(int index) {
  // While the flag is set, onAddressChange returns at once, so moving the selection does not close
  // and reopen the board.
  brdAddrSuppress_ = true;
  ui_->brdAddrList->setCurrentIndex(index >= 0 && index < ui_->brdAddrList->count() ? index
                                                                                     : -1);
  brdAddrSuppress_ = false;
}

void EnvForm::onAddressChange(int index) {
  if (brdAddrSuppress_) return;
  // Close, pause a quarter second on the context's clock, then open at the chosen index. The index
  // is stored after the message, whatever the open status was.
  ctx_.driver.vbapp_Close();
  DelaySeconds(ctx_.clock, 0.25f);
  ctx_.values.brdStatus = ctx_.driver.vbapp_Open(index);
  ctx_.dialogs.messageBox("Address change, " + OpenStatusText(ctx_.values.brdStatus));
  ctx_.values.brdAddrIndex = index;
}

void EnvForm::showAnalogInformation() {
  ui_->anaTypeFrame->hide();
  ui_->anaFrame->show();
}

void EnvForm::setAnalogRange(const QString& start, const QString& end) {
  ui_->anaStart->setText(start);
  ui_->anaEnd->setText(end);
}

QString EnvForm::logTimeText() const { return ui_->logTime->text(); }
void EnvForm::setLogTimeText(const QString& text) { ui_->logTime->setText(text); }

void EnvForm::showLoggingFrame(bool show) {
  ui_->logFrame->setVisible(show);
  ui_->brdFrame->setVisible(!show);
}

void EnvForm::showReadings(const Readings& r, ReadGroups groups) {
  // Each group is shown only when it was part of this read and the reading holds it, so the
  // controls of other groups keep their last values.
  if (groups.status && r.status) {
    ui_->tmpAboveHigh->setChecked(r.status->aboveHigh());
    ui_->tmpBelowLow->setChecked(r.status->belowLow());
    ui_->envInput0->setChecked(r.status->input0());
    ui_->envInput1->setChecked(r.status->input1());
  }
  if (groups.temperature && r.temperature) {
    ui_->tmpCurrent->setText(Q(HalfDegreesText(r.temperature->current)));
    ui_->tmpHigh->setText(Q(HalfDegreesText(r.temperature->high)));
    ui_->tmpLow->setText(Q(HalfDegreesText(r.temperature->low)));
  }
  for (std::size_t n = 0; n < anaValue_.size(); ++n) {
    const auto& a = r.analog[n];
    if (a && groups.hasAnalog(static_cast<int>(n))) anaValue_[n]->setText(Q(NumText(a->value)));
  }
}

void EnvForm::showLinkState(const QString& text, const QString& detail, bool healthy) {
  // The label is made on the first call, as a child of the menu bar.
  if (!linkState_) {
    linkState_ = new QLabel(menuBar());
    linkState_->setObjectName(QStringLiteral("linkState"));
    linkState_->setAlignment(Qt::AlignVCenter | Qt::AlignRight);
    linkState_->setContentsMargins(0, 0, 6, 0);
    linkState_->setForegroundRole(QPalette::WindowText);
    // As tall as the menus' titles, so that its text lines up with theirs
    // and the bar keeps its height.
    const QList<QAction*> menus = menuBar()->actions();
    if (!menus.isEmpty()) {
      menuBar()->adjustSize();
      linkState_->setFixedHeight(menuBar()->actionGeometry(menus.first()).height());
    }
    linkState_->show();
  }
  linkState_->setToolTip(detail);
  // The tooltip is refreshed every time, but an unchanged text returns here and skips the colour.
  // That is why a change of health must come with new text.
  if (linkState_->text() == text) return;
  linkState_->setText(text);
  // The bar places the corner at its new width.
  menuBar()->setCornerWidget(linkState_, Qt::TopRightCorner);
  // Starting from the bar's palette each time lets a healthy state drop an earlier red.
  QPalette palette = menuBar()->palette();
  if (!healthy) palette.setColor(QPalette::WindowText, QColor(0xA0, 0x00, 0x00));
  linkState_->setPalette(palette);
}

// ---- Logging --------------------------------------------------------------

void EnvForm::connectLogging() {
  // The log is made on first use: its folder is known once start-up has run.
  const auto log = [this]() -> LogWriter& { return scan_.log(); };
  connect(ui_->brdLogging, &QAction::triggered, this, [this] { loggingMenu(); });
  connect(ui_->logStop, &QPushButton::clicked, this, [this, log] {
    const LogState before = log().state();
    if (before != LogState::kClosed) return showLog(log().close(), before);
    // Start passes an empty header here, while the Logging menu passes kDataHeader. start=true
    // updates the caption even when the start failed.
    showLog(log().start({}), before, true);
  });
  connect(ui_->logPause, &QPushButton::clicked, this, [this, log] {
    const LogState before = log().state();
    // before is read once, so a resume cannot be followed by a pause in the same click; a closed
    // log is left alone.
    if (before == LogState::kPaused) showLog(log().resume(), before);
    if (before == LogState::kRecording) showLog(log().pause(), before);
  });
  connect(ui_->logFlush, &QPushButton::clicked, this, [this, log] {
    if (log().state() == LogState::kRecording) showLog(log().flush(), LogState::kRecording);
  });
  connect(ui_->logMsg, &QPushButton::clicked, this, [this, log] {
    const std::string answer = ctx_.dialogs.inputBox("User Message:", "Log Message from User");
    // An empty answer writes nothing. A paused log still takes the message, since only a closed
    // one is refused.
    if (answer.empty()) return;
    const LogState before = log().state();
    if (before != LogState::kClosed) return showLog(log().message(answer), before);
    ctx_.dialogs.messageBox("No log is open, so the message was not written. Start a log first.");
  });
  connect(ui_->logClear, &QPushButton::clicked, this, [this, log] {
    const std::string answer = ctx_.dialogs.inputBox(
        "Type 'Clear Log' at entry to empty log and restart if previously enabled",
        "Verify Log Clear");
    // The state is taken before clearing so that showLog sees whether clear changed it; only the
    // exact text 'Clear Log' clears.
    const LogState before = log().state();
    if (answer == "Clear Log") showLog(log().clear(), before);
  });
  connect(ui_->logReturn, &QPushButton::clicked, this, [this] { showLoggingFrame(false); });
}

void EnvForm::showLog(const LogResult& result, LogState before, bool start) {
  // The line count is refreshed on every result, whether or not the state changed.
  ui_->logCounter->setText(Q(NumText(scan_.log().lines())));
  const LogState now = scan_.logState();
  if (start || now != before) {
    const bool open = now != LogState::kClosed;
    ui_->brdLogging->setChecked(open);
    ui_->logStop->setText(open ? QStringLiteral("Stop Log") : QStringLiteral("Start Log"));
  }
  // A result that holds a message reports the request's failure to the user.
  if (result) ctx_.dialogs.messageBox(*result);
}

void EnvForm::loggingMenu() {
  // A closed log is started with the data header; the frame is shown either way.
  if (scan_.logState() == LogState::kClosed) {
    showLog(scan_.log().start(kDataHeader), LogState::kClosed, true);
  } else {
    ui_->brdLogging->setChecked(true);  // the click took the mark off; it stays
  }
  showLoggingFrame(true);
}

void EnvForm::logNote(const std::string& text) {
  if (scan_.logState() == LogState::kRecording)
    showLog(scan_.log().message(text), LogState::kRecording);
}

void EnvForm::reopenLog() {
  const LogState before = scan_.logState();
  // Passing the earlier state lets showLog update the mark and caption if reopening changed the
  // state.
  if (before != LogState::kClosed) showLog(scan_.log().reopen(), before);
}

void EnvForm::closeLogForExit() {
  const LogState before = scan_.logState();
  if (before == LogState::kClosed) return;
  // The exit message goes first, and the close follows only when it was written without a failure.
  // kRecording is passed as the earlier state so that the change to closed updates the mark and
  // caption.
  const LogResult result = scan_.log().message("Log Closed by Program Exit");
  showLog(result, before);
  if (!result) showLog(scan_.log().close(), LogState::kRecording);
}

}  // namespace kvn
