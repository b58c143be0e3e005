// The plot's picture: the mapping of a ChartFrame's data units to device
// pixels, and the canvas that draws its ground, grid and traces. Qt Gui only.
//
// The plot is drawn in device pixels with our own arithmetic, so that on a
// screen with a scale factor it has the screen's full resolution, and without
// antialiasing, straight into an image: the grid as whole-pixel rows and
// columns, the traces as runs of a square pen. That is many times faster than
// a painter stroking wide lines, and it is what the chart redraws on every
// tick, up to a thousand times a second.
#pragma once

#include <QImage>
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "chart/chart_model.h"

namespace kvn {

// Maps the plot's data units to the device pixels of an area w x h: X from
// frame.xMin (left edge) to frame.xMax (right edge), Y from frame.viewTop
// (top row) to frame.viewBottom (bottom edge). Results are clamped far
// outside the area, so that any finite value gives a usable pixel.
class PlotMapping {
 public:
  PlotMapping(const ChartFrame& frame, int w, int h);
  int column(double x) const { return ToPixel((x - xMin_) * xScale_); }
  int row(double y) const { return ToPixel((yTop_ / 2 - y / 2) * yScale_); }

  // Pixel results are kept within this distance of the area, far enough that
  // a line to a point beyond it leaves the area at the true angle to within a
  // pixel, near enough that the drawing's integer arithmetic is safe.
  static constexpr double kFarPixels = 1 << 15;

 private:
  static int ToPixel(double v) {
    // Rounded half up; v is finite here, or infinite and clamped.
    const double up = std::clamp(v, -kFarPixels, kFarPixels) + 0.5;
    const int i = static_cast<int>(up);
    return up < i ? i - 1 : i;
  }

  double xMin_, xScale_, yTop_, yScale_;
};

// The plot's picture in device pixels: white ground, the grid, the traces.
class PlotCanvas {
 public:
  // Draws the frame into an image of w x h pixels of its own; gridWidth and
  // traceWidth are the line widths in those pixels.
  void draw(const ChartFrame& frame, int w, int h, int gridWidth, int traceWidth);
  QImage& image() { return image_; }
  // Draws the frame into w x h pixels of 32 bits (0xAARRGGBB, opaque) that
  // start at `pixels`, rows `stride` pixels apart.
  void draw(const ChartFrame& frame, std::uint32_t* pixels, std::size_t stride, int w, int h,
            int gridWidth, int traceWidth);

 private:
  // The tests draw single segments by the usual path and the general one.
  friend class PlotCanvasProbe;

  void target(std::uint32_t* pixels, std::size_t stride, int w, int h) {
    pixels_ = pixels;
    stride_ = stride;
    width_ = w;
    height_ = h;
  }
  void fill(int left, int top, int right, int bottom, std::uint32_t argb);
  // With kFastPaths false every segment takes the general path, which the
  // faster ones for level lines and the usual width must match pixel for
  // pixel.
  template <bool kFastPaths = true>
  void segment(int x1, int y1, int x2, int y2, int width, std::uint32_t argb);

  QImage image_;
  // The image's pixels while it is drawn.
  std::uint32_t* pixels_ = nullptr;
  std::size_t stride_ = 0;
  int width_ = 0;
  int height_ = 0;
};

}  // namespace kvn
