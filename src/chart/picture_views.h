// The picture boxes of the strip chart window: the plot, the two axis strips
// and the title above them. Each one maps its part of a prepared ChartFrame to
// pixels; none of them reads the board or the model.
#pragma once

#include <QFrame>
#include <QLabel>
#include <QRect>
#include <QString>
#include <string>

#include "chart/chart_model.h"
#include "chart/plot_canvas.h"
#include "chart/text_stamp.h"

namespace kvn {

// A picture box: a sunken border around the picture that is drawn.
class PictureView : public QFrame {
  Q_OBJECT
 public:
  explicit PictureView(QWidget* parent = nullptr);

 protected:
  // Asks for the picture to be painted again (not the border).
  void redraw();
  void paintEvent(QPaintEvent* event) final;
  // Paints the whole picture, of the given size, with the origin at its
  // top-left corner.
  virtual void paintPicture(QPainter& p, QSize size) = 0;
};

// The plot (Graph_pic): white ground, the grid, one trace per channel in use.
class PlotView : public PictureView {
  Q_OBJECT
 public:
  explicit PlotView(QWidget* parent = nullptr);
  // The frame is kept by reference and read at every paint.
  void showFrame(const ChartFrame& frame);
  // Asks for the picture to be painted again from the frame, which changed;
  // the border stays.
  void frameChanged() { redraw(); }

 protected:
  void paintPicture(QPainter& p, QSize size) override;

 private:
  const ChartFrame* frame_ = nullptr;
  PlotCanvas canvas_;
};

// The Y-axis strip (y_pic): the plot's top and bottom values, in the file
// form (" 10 ") where it fits. A value too long for its place is shown
// further left, and in fewer digits (CompactNumText) when even that is too
// narrow, so that its magnitude always shows whole.
class YAxisView : public PictureView {
  Q_OBJECT
 public:
  explicit YAxisView(QWidget* parent = nullptr);
  void setLabels(double top, double bottom);

  // What a label shows, and where in the strip's picture.
  struct Shown {
    std::string text;
    QRect rect;
  };
  Shown shownTop() const { return top_.shown(); }
  Shown shownBottom() const { return bottom_.shown(); }

 protected:
  void paintPicture(QPainter& p, QSize size) override;
  void changeEvent(QEvent* event) override;

 private:
  class Label {
   public:
    // True when the value changed.
    bool set(double value);
    // Chooses the text and its place for a picture `width` wide whose usual
    // text position is `usualLeft`, at `top`.
    void fit(const QFont& font, int width, int usualLeft, int top);
    void draw(QPainter& p, QColor ink, qreal dpr);
    Shown shown() const { return {text_, rect_}; }

   private:
    double value_ = 0;
    bool fitted_ = false;
    std::string text_;
    QFont askedFont_;  // the strip's font, which the label was fitted in
    QFont font_;       // the font it is drawn in
    QRect rect_;
    int fittedWidth_ = -1;
    TextStamp stamp_;
  };
  void fitLabels();

  Label top_, bottom_;
};

// The X-axis strip (x_pic): the sample period, "Time(sec)" and 0.
class XAxisView : public PictureView {
  Q_OBJECT
 public:
  explicit XAxisView(QWidget* parent = nullptr);
  void setLabels(const std::string& period, const std::string& title, const std::string& zero);

 protected:
  void paintPicture(QPainter& p, QSize size) override;

 private:
  TextStamp period_, title_, zero_;
};

// A label that draws its text from a stamp, left-aligned and centred
// vertically; a text too long for the label ends in an ellipsis.
class TitleLabel : public QLabel {
  Q_OBJECT
 public:
  explicit TitleLabel(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString shown_;
  int shownWidth_ = -1;
  TextStamp stamp_;
};

}  // namespace kvn
