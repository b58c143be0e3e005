// The strip chart window's legend: a colour sample and a text for each
// channel in use, as the last tick left them.
#pragma once

#include <QFont>
#include <string>
#include <vector>

#include "chart/chart_model.h"
#include "chart/picture_views.h"
#include "chart/text_stamp.h"

namespace kvn {

// The legend (legend_pic), scaled 0..20 both ways with Y upward: per row a
// colour sample from (0, y) to (5, y) and the text from (5, y + 1) down.
//
// Its texts are drawn in the box's font, or in a smaller one for all rows
// when a row would not fit beside its colour sample. The font is fitted to
// the short names with a reading of up to four digits and a sign, so that it
// does not change as the readings do; a longer reading is fitted as it is.
class LegendView : public PictureView {
  Q_OBJECT
 public:
  explicit LegendView(QWidget* parent = nullptr);
  void setRows(const std::vector<LegendRow>& rows);

 protected:
  void paintPicture(QPainter& p, QSize size) override;
  void changeEvent(QEvent* event) override;

 private:
  void fitFont();

  std::vector<LegendRow> rows_;
  TextCache texts_;
  QFont rowFont_;
  // What the font was fitted to: the rows' names and longer readings, and
  // the room beside the colour samples.
  std::string fittedTo_, fitting_;
  int fittedRoom_ = -1;
};

}  // namespace kvn
