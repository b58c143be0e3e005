#include "chart/legend_view.h"

#include <QEvent>
#include <QFontInfo>
#include <QFontMetrics>
#include <QPainter>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <string_view>

#include "chart/view_text.h"
#include "qt_support/qt_color.h"
#include "qt_support/qt_text.h"

namespace kvn {

namespace {

using view::At;
using view::kSmallestTextPx;
using view::TextWidth;

// The widest reading the legend's font is fitted to: four digits and a sign
// (the digits of the panel's fonts all have one width, and a sign or a point
// is narrower than a digit).
constexpr std::string_view kWidestUsualReading = "-8888";

// True for a reading no wider than kWidestUsualReading.
bool UsualReading(std::string_view reading) {
  return reading.size() <= kWidestUsualReading.size() &&
         std::all_of(reading.begin(), reading.end(), [](char c) {
           return (c >= '0' && c <= '9') || c == '-' || c == '.';
         });
}

}  // namespace

LegendView::LegendView(QWidget* parent) : PictureView(parent), rowFont_(font()) {}

void LegendView::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange) {
    fittedRoom_ = -1;
    fitFont();
  }
  PictureView::changeEvent(event);
}

void LegendView::setRows(const std::vector<LegendRow>& rows) {
  const auto same = [](const LegendRow& a, const LegendRow& b) {
    return a.y == b.y && a.color == b.color && a.text == b.text;
  };
  if (std::equal(rows.begin(), rows.end(), rows_.begin(), rows_.end(), same)) return;
  rows_.resize(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // Assigned member by member, so that the texts keep their storage.
    rows_[i].y = rows[i].y;
    rows_[i].color = rows[i].color;
    rows_[i].text = rows[i].text;
    rows_[i].nameLength = rows[i].nameLength;
  }
  fitFont();
  redraw();
}

void LegendView::fitFont() {
  // The texts to fit, one a line: each row's name with the widest usual
  // reading, or the row's own text when its reading is wider.
  static constexpr std::string_view kEquals = " = ", kUnits = " units";
  fitting_.clear();
  for (const LegendRow& row : rows_) {
    const std::string_view text(row.text);
    const std::size_t name = std::min(row.nameLength, text.size());
    const std::size_t frame = name + kEquals.size() + kUnits.size();
    const bool usual =
        text.size() >= frame && UsualReading(text.substr(name + kEquals.size(), text.size() - frame));
    if (usual) {
      fitting_.append(text.substr(0, name)).append(kEquals).append(kWidestUsualReading).append(kUnits);
    } else {
      fitting_.append(text);
    }
    fitting_ += '\n';
  }
  // The texts start at X = 5 of 20; a pixel is kept free at the right.
  const int width = contentsRect().width();
  const int room = width - static_cast<int>(std::lround(5 * width / 20.0)) - 1;
  if (fitting_ == fittedTo_ && room == fittedRoom_) return;
  fittedTo_ = fitting_;
  fittedRoom_ = room;

  const auto widest = [this](const QFont& f) {
    const QFontMetrics metrics(f);
    int w = 0;
    for (const QString& line : Q(fitting_).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
      w = std::max(w, TextWidth(metrics, line));
    return w;
  };
  rowFont_ = font();
  const int w = widest(rowFont_);
  if (w <= room || room <= 0) return;
  // Smaller in proportion, then a pixel at a time until every text fits.
  const int px = QFontInfo(rowFont_).pixelSize();
  for (int size = std::min(px - 1, px * room / w); size > kSmallestTextPx; --size) {
    rowFont_.setPixelSize(size);
    if (widest(rowFont_) <= room) return;
  }
  rowFont_.setPixelSize(kSmallestTextPx);
}

void LegendView::paintPicture(QPainter& p, QSize size) {
  p.fillRect(QRect(QPoint(), size), palette().window());
  // The legend's own scale: 0..20 to the right, 0..20 upward.
  const double ux = size.width() / 20.0;
  const double uy = size.height() / 20.0;
  for (const LegendRow& row : rows_) {
    const QColor color = FromColorRef(row.color);
    const double y = (20 - row.y) * uy;
    p.setPen(color);
    p.drawLine(QPointF(0, y), QPointF(5 * ux, y));
    const QPoint at = At(5 * ux, y - uy);
    texts_.draw(p, at, row.text, rowFont_, color, devicePixelRatioF(), size.width() - at.x());
  }
}

}  // namespace kvn
