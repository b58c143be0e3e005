#include "chart/plot_canvas.h"

#include <array>
#include <climits>
#include <utility>

#include "qt_support/qt_color.h"

namespace kvn {

PlotMapping::PlotMapping(const ChartFrame& frame, int w, int h)
    : xMin_(frame.xMin), yTop_(frame.viewTop) {
  const double xSpan = frame.xMax - frame.xMin;
  xScale_ = xSpan > 0 ? w / xSpan : 0;
  // The model keeps the view's height non-zero; it may exceed the largest
  // double, its half never does.
  yScale_ = h / (frame.viewTop / 2 - frame.viewBottom / 2);
}

void PlotCanvas::draw(const ChartFrame& f, int w, int h, int gridWidth, int traceWidth) {
  if (image_.width() != w || image_.height() != h) image_ = QImage(w, h, QImage::Format_RGB32);
  if (image_.isNull()) return;
  draw(f, reinterpret_cast<std::uint32_t*>(image_.bits()),
       static_cast<std::size_t>(image_.bytesPerLine() / 4), w, h, gridWidth, traceWidth);
}

void PlotCanvas::draw(const ChartFrame& f, std::uint32_t* pixels, std::size_t stride, int w, int h,
                      int gridWidth, int traceWidth) {
  if (w <= 0 || h <= 0) return;
  target(pixels, stride, w, h);
  const PlotMapping map(f, w, h);

  // The white ground with the vertical grid lines is the same in every row:
  // made once as the first row, then copied into the others.
  const std::uint32_t grid = FromColorRef(ChartFrame::kGridColor).rgb();
  std::fill(pixels_, pixels_ + w, 0xFFFFFFFFu);
  for (int x : f.gridX) {
    const int column = map.column(x);
    fill(column, 0, column + gridWidth, 1, grid);
  }
  for (int y = 1; y < h; ++y)
    std::copy(pixels_, pixels_ + w, pixels_ + static_cast<std::size_t>(y) * stride_);
  for (double y : f.gridY) {
    const int row = map.row(y);
    fill(0, row, w, row + gridWidth, grid);
  }

  std::array<int, ChartFrame::kTracePoints> xs{};
  for (std::size_t i = 0; i < xs.size(); ++i) xs[i] = map.column(static_cast<double>(i));
  for (int t = 0; t < f.traceCount; ++t) {
    const auto& ys = f.traceY[static_cast<std::size_t>(t)];
    const std::uint32_t color = FromColorRef(f.traceColor[static_cast<std::size_t>(t)]).rgb();
    // Points in a row on one pixel row make one level segment from the
    // first to the last: the same pixels as the segments between them.
    std::size_t level = 0;
    int previous = map.row(ys[0]);
    for (std::size_t i = 1; i < xs.size(); ++i) {
      const int next = map.row(ys[i]);
      if (next == previous) continue;
      if (level + 1 < i) segment(xs[level], previous, xs[i - 1], previous, traceWidth, color);
      segment(xs[i - 1], previous, xs[i], next, traceWidth, color);
      level = i;
      previous = next;
    }
    if (level + 1 < xs.size()) segment(xs[level], previous, xs.back(), previous, traceWidth, color);
  }
}

// Fills the pixels left..right-1, top..bottom-1 that lie in the image.
inline void PlotCanvas::fill(int left, int top, int right, int bottom, std::uint32_t argb) {
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, width_);
  bottom = std::min(bottom, height_);
  if (left >= right || top >= bottom) return;
  std::uint32_t* row = pixels_ + static_cast<std::size_t>(top) * stride_;
  for (int y = top; y < bottom; ++y, row += stride_) std::fill(row + left, row + right, argb);
}

// A line of the given width from (x1, y1) to (x2, y2), drawn as a square pen
// moved along it one column at a time: in each column the pen covers the
// rows the line passes through there, so steep parts stay joined.
template <bool kFastPaths>
void PlotCanvas::segment(int x1, int y1, int x2, int y2, int width, std::uint32_t argb) {
  if (x2 < x1) {
    std::swap(x1, x2);
    std::swap(y1, y2);
  }
  const int half = width / 2;
  // Nothing to draw when the line passes wholly above or below the image.
  if (std::max(y1, y2) - half + width <= 0 || std::min(y1, y2) - half >= height_) return;
  const int first = std::max(x1, -width);
  const int last = std::min(x2, width_ + width);
  if (first > last) return;
  if (kFastPaths && y1 == y2) {
    // Level: the pens at first..last cover the same rows, and together the
    // columns first - half .. last - half + width - 1.
    fill(first - half, y1 - half, last - half + width, y1 - half + width, argb);
    return;
  }
  // The line's row at each column, in 16.16 fixed point, stepped from column
  // to column (rounded half up). Rows and columns lie within +-2^15, so
  // nothing overflows.
  const std::int64_t dx = x2 - x1;
  const std::int64_t step = dx > 0 ? (static_cast<std::int64_t>(y2 - y1) * 65536) / dx : 0;
  std::int64_t at = static_cast<std::int64_t>(y1) * 65536 + 32768 + step * (first - x1);
  const auto rowOf = [](std::int64_t fixed) { return static_cast<int>(fixed >> 16); };
  int a = dx > 0 ? rowOf(at) : y1;
  // The pen put down at column x covers the rows between the line's rows at
  // x and x + 1, in columns x - half .. x - half + width - 1.
  const auto nextPen = [&](int x) {
    at += step;
    const int b = x < x2 ? rowOf(at) : y2;
    const std::pair<int, int> rows{std::min(a, b) - half, std::max(a, b) - half + width};
    a = b;
    return rows;
  };
  const auto column = [&](int c, int top, int bottom) {
    top = std::max(top, 0);
    bottom = std::min(bottom, height_);
    if (top >= bottom) return;
    std::uint32_t* pixel = pixels_ + static_cast<std::size_t>(top) * stride_ + c;
    for (int y = top; y < bottom; ++y, pixel += stride_) *pixel = argb;
  };
  if (kFastPaths && width == 2) {
    // The usual width: column c is covered by the pens at c and c + 1, so
    // each column is filled once with the union of the two.
    std::pair<int, int> previous{INT_MAX, INT_MIN};
    for (int x = first; x <= last + 1; ++x) {
      const std::pair<int, int> pen = x <= last ? nextPen(x) : previous;
      const int c = x - 1;
      if (c >= 0 && c < width_)
        column(c, std::min(previous.first, pen.first), std::max(previous.second, pen.second));
      previous = pen;
    }
    return;
  }
  for (int x = first; x <= last; ++x) {
    const auto [top, bottom] = nextPen(x);
    for (int c = std::max(x - half, 0); c < std::min(x - half + width, width_); ++c) column(c, top, bottom);
  }
}

template void PlotCanvas::segment<true>(int, int, int, int, int, std::uint32_t);
template void PlotCanvas::segment<false>(int, int, int, int, int, std::uint32_t);

}  // namespace kvn
