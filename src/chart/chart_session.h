// The strip chart below its window: the model, the sampling of the twelve
// sources, the drawing timer (Timer1) and the frame each tick prepares. No
// widget: the window reads its controls into the TickInputs of each tick and
// paints the frame the tick leaves.
#pragma once

#include <memory>
#include <vector>

#include "chart/channel_table.h"
#include "chart/chart_model.h"
#include "driver/board_driver.h"
#include "program/program_values.h"
#include "qt_support/tick_timer.h"

namespace kvn {

class ChartSession {
 public:
  // The sources are read from the board through ReadChartValue, which keeps
  // the program-wide temperatures in `values` up to date; the channels of
  // `table` that are in use are drawn.
  ChartSession(BoardDriver& driver, ProgramValues& values, const ChanTable& table);

  // Starts the chart afresh: the drawing timer stops, and one reading of
  // every source fills the chart.
  void load();

  // One tick of Timer1: reads every source, then prepares the whole chart in
  // frame().
  const ChartFrame& tick(const TickInputs& in);

  // The legend's rows in frame(), one per channel in use, with its newest
  // reading.
  const std::vector<LegendRow>& updateLegend();

  // Starts or stops the drawing timer: Stop and Start of the chart window.
  void setRunning(bool running);
  bool running() const { return model_->running(); }

  TickTimer& timer() { return Timer1_; }
  const StripChartModel& model() const { return *model_; }
  const ChartFrame& frame() const { return frame_; }

 private:
  double readSource(int n);

  BoardDriver& driver_;
  ProgramValues& values_;
  const ChanTable& table_;
  TickTimer Timer1_;
  std::unique_ptr<StripChartModel> model_;
  StripChartModel::Reader reader_;
  ChartFrame frame_;
};

}  // namespace kvn
