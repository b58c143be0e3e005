// The plot's canvas alone, in images of the test's own: its faster paths
// against the general one, the edges of the picture, level runs and
// readings far outside the view.
#include "chart/plot_canvas.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QRect>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>

namespace kvn {

// Draws single segments onto part of an image, by the usual path or the
// general one alone.
class PlotCanvasProbe {
 public:
  static void segment(QImage& image, QRect area, bool general, const std::array<int, 4>& at,
                      int width, std::uint32_t argb) {
    PlotCanvas canvas;
    const auto stride = static_cast<std::size_t>(image.bytesPerLine() / 4);
    canvas.target(reinterpret_cast<std::uint32_t*>(image.bits()) + area.y() * stride + area.x(),
                  stride, area.width(), area.height());
    const auto [x1, y1, x2, y2] = at;
    if (general) {
      canvas.segment<false>(x1, y1, x2, y2, width, argb);
    } else {
      canvas.segment<true>(x1, y1, x2, y2, width, argb);
    }
  }
};

namespace {

constexpr std::uint32_t kInk = 0xFF123456u;
constexpr int kWidths[] = {1, 2, 3, 4, 5, 8};

QImage White(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(0xFFFFFFFFu);
  return image;
}

int Inked(const QImage& image) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) n += image.pixel(x, y) == kInk;
  return n;
}

// Segments of every kind in and around a w x h picture: sloped, level,
// upright, single points, and some ending as far out as the mapping goes.
std::array<int, 4> RandomSegment(std::mt19937& random, int w, int h) {
  const auto pick = [&random](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  constexpr int kFar = static_cast<int>(PlotMapping::kFarPixels);
  std::array<int, 4> s{pick(-20, w + 20), pick(-20, h + 20), pick(-20, w + 20), pick(-20, h + 20)};
  switch (pick(0, 5)) {
    case 0: s[3] = s[1]; break;
    case 1: s[2] = s[0]; break;
    case 2: s[2] = s[0]; s[3] = s[1]; break;
    case 3: s[pick(0, 3)] = pick(0, 1) ? kFar : -kFar; break;
    default: break;
  }
  return s;
}

TEST(PlotCanvas, FastPathsDrawTheGeneralPathsPixelsAndNothingBeyondThePicture) {
  std::mt19937 random(20240611);
  constexpr int kW = 40, kH = 30, kMargin = 24;
  const QRect picture(kMargin, kMargin, kW, kH);
  for (int width : kWidths) {
    for (int n = 0; n < 400; ++n) {
      const std::array<int, 4> s = RandomSegment(random, kW, kH);
      QImage usual = White(kW + 2 * kMargin, kH + 2 * kMargin), general = usual;
      PlotCanvasProbe::segment(usual, picture, false, s, width, kInk);
      PlotCanvasProbe::segment(general, picture, true, s, width, kInk);
      // Drawn whole in a larger picture, the segment shows the same pixels
      // where the two overlap, and nothing beyond the smaller one.
      QImage whole = White(usual.width(), usual.height());
      const std::array<int, 4> moved{s[0] + kMargin, s[1] + kMargin, s[2] + kMargin, s[3] + kMargin};
      PlotCanvasProbe::segment(whole, whole.rect(), false, moved, width, kInk);
      const QImage inside = usual.copy(picture);
      const auto where = ::testing::Message() << "width " << width << ", (" << s[0] << ", " << s[1]
                                              << ") to (" << s[2] << ", " << s[3] << ")";
      ASSERT_EQ(usual, general) << where;
      ASSERT_EQ(inside, whole.copy(picture)) << where;
      ASSERT_EQ(Inked(usual), Inked(inside)) << where;
    }
  }
}

// A frame of the model's kind with the grid out of view.
ChartFrame Frame(int traces) {
  ChartFrame f;
  f.gridX.fill(-1000);
  f.gridY.fill(1e9);
  f.traceCount = traces;
  for (int t = 0; t < traces; ++t) f.traceColor[static_cast<std::size_t>(t)] = 0x102030u * (t + 1);
  return f;
}

TEST(PlotCanvas, LevelRunsDrawTheSegmentsBetweenTheirPoints) {
  std::mt19937 random(7);
  // Levels close enough to share a pixel row, and others apart.
  const double levels[] = {1, 1.001, 2.5, 4, 4.002};
  ChartFrame f = Frame(4);
  for (int t = 0; t < f.traceCount; ++t)
    for (double& y : f.traceY[static_cast<std::size_t>(t)]) y = levels[random() % 5];
  for (int width : kWidths) {
    PlotCanvas canvas;
    canvas.draw(f, 377, 225, 1, width);
    QImage expected = White(377, 225);
    const PlotMapping map(f, 377, 225);
    for (int t = 0; t < f.traceCount; ++t) {
      const auto& ys = f.traceY[static_cast<std::size_t>(t)];
      const std::uint32_t ink = 0xFF000000u | (0x302010u * static_cast<std::uint32_t>(t + 1));
      for (std::size_t i = 1; i < ys.size(); ++i)
        PlotCanvasProbe::segment(expected, expected.rect(), false,
                                 {map.column(static_cast<double>(i - 1)), map.row(ys[i - 1]),
                                  map.column(static_cast<double>(i)), map.row(ys[i])},
                                 width, ink);
    }
    EXPECT_EQ(canvas.image(), expected) << "width " << width;
  }
}

// Readings as far out as the model keeps them, or beyond, map to pixels far
// outside the picture; a line between two of them on either side of the view
// crosses it whole, near the middle of its ends as the true line does (the
// square pen of a column lies up to a pixel to its left).
TEST(PlotCanvas, ReadingsFarOutsideTheViewCrossItWhereTheLineDoes) {
  ChartFrame f = Frame(1);
  const PlotMapping map(f, 377, 225);
  constexpr double kMax = std::numeric_limits<double>::max();
  for (double far : {kMax / 4, kMax, std::numeric_limits<double>::infinity()}) {
    EXPECT_EQ(map.row(far), -PlotMapping::kFarPixels) << far;
    EXPECT_EQ(map.row(-far), PlotMapping::kFarPixels) << far;
    EXPECT_EQ(map.column(far), PlotMapping::kFarPixels) << far;
  }
  auto& ys = f.traceY[0];
  for (std::size_t i = 0; i < ys.size(); ++i) ys[i] = i % 2 ? 1e300 : -kMax / 4;
  PlotCanvas canvas;
  canvas.draw(f, 377, 225, 1, 2);
  const QImage& image = canvas.image();
  for (int i = 1; i <= 70; ++i) {
    const int from = map.column(i - 1), to = map.column(i);
    int whole = -1;
    for (int x = from; x < to && whole < 0; ++x) {
      int y = 0;
      while (y < 225 && image.pixel(x, y) == 0xFF302010u) ++y;
      if (y == 225) whole = x;
    }
    EXPECT_NEAR(whole, (from + to) / 2.0, 2) << "from " << from << " to " << to;
  }
}

// The plot drawn from the model: a flat channel lies on the row of its value,
// in its colour; a vertical grid line on its column, in the grid colour.
TEST(PlotCanvas, TracesAndGridLieWherePlaced) {
  ChanTable table;
  for (int n = 0; n < kChartSources; ++n) SetChannelDefaults(table, n);
  table[0].InUse = -1;
  table[0].YMin = 0;
  table[0].YMax = 10;
  table[0].Color = 0x0000FF;  // red
  const auto model = std::make_unique<StripChartModel>();
  const StripChartModel::Reader five = [](int) { return 5.0; };
  model->load(five);
  ChartFrame frame;
  model->tick(table, {}, five, frame);
  PlotCanvas canvas;
  const int w = 377, h = 225;
  canvas.draw(frame, w, h, 1, 2);
  const QImage& image = canvas.image();

  const QRgb red = qRgb(255, 0, 0), grid = qRgb(192, 0, 192), white = qRgb(255, 255, 255);
  const int middle = h / 2;  // 5 on a scale of 0..10
  for (int x : {w / 3 + 2, w / 2 + 2, 2 * w / 3 + 2}) {
    EXPECT_EQ(image.pixel(x, middle), red) << x;
    EXPECT_EQ(image.pixel(x, middle - 4), white) << x;
    EXPECT_EQ(image.pixel(x, middle + 4), white) << x;
  }
  // The first vertical line is 4 samples in, on a scale of 70 samples.
  const int column = static_cast<int>(4.0 * w / 70 + 0.5);
  const int between = 3 * h / 16;  // halfway between two horizontal lines
  EXPECT_EQ(image.pixel(column, between), grid);
  EXPECT_EQ(image.pixel(column - 2, between), white);
  EXPECT_EQ(image.pixel(column + 2, between), white);
}

}  // namespace
}  // namespace kvn
