/*
 * Binds the strip chart model to the board: every source the model asks for is read through
 * ReadChartValue, the model fills frame_ from the table's channels, and Timer1 is stopped on load
 * and started or stopped with the running state.
 */
#include "chart/chart_session.h"

#include "chart/chart_sampling.h"

namespace kvn {

namespace {

constexpr int kStartIntervalMs = 50;

}  // namespace

ChartSession::ChartSession(BoardDriver& driver, ProgramValues& values, const ChanTable& table)
    : driver_(driver),
      values_(values),
      table_(table),
      model_(std::make_unique<StripChartModel>()),
      reader_([this](int n) { return readSource(n); }) {
  Timer1_.setInterval(kStartIntervalMs);
}

double ChartSession::readSource(int n) { return ReadChartValue(driver_, values_, n); }

void ChartSession::load() {
  // The timer stays stopped after loading; only setRunning(true) starts it again.
  Timer1_.stop();
  model_->load(reader_);
}

const ChartFrame& ChartSession::tick(const TickInputs& in) {
  model_->tick(table_, in, reader_, frame_);
  return frame_;
}

const std::vector<LegendRow>& ChartSession::updateLegend() {
  model_->legendRows(table_, frame_.legend);
  return frame_.legend;
}

void ChartSession::setRunning(bool running) {
  model_->setRunning(running);
  if (running) {
    Timer1_.start();
  } else {
    Timer1_.stop();
  }
}

}  // namespace kvn
