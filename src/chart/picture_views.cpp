#include "chart/picture_views.h"

#include <QEvent>
#include <QFontInfo>
#include <QFontMetrics>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "chart/view_text.h"
#include "forms/num_forms.h"
#include "qt_support/qt_text.h"

namespace kvn {

namespace {

using view::At;
using view::kSmallestTextPx;
using view::TextWidth;
using view::Twips;

constexpr int kGridLineWidth = 1;   // in pixels of the window's layout
constexpr int kTraceLineWidth = 2;

// Where a picture of `size` device pixels at the painter's origin, drawn at
// the pixel ratio dpr, can be drawn straight into the image the painter
// paints on (a window's backing store, say), sparing a copy: the first of its
// pixels, and the pixels from one row to the next (stride). Null unless the
// painter puts one pixel of it on one pixel of a 32-bit image that takes
// opaque pixels as they are, whole, inside the region being painted, so that
// nothing drawn there by others is overwritten.
std::uint32_t* DirectPixels(QPainter& p, QSize size, qreal dpr, std::size_t& stride) {
  QPaintEngine* engine = p.paintEngine();
  if (engine == nullptr || engine->type() != QPaintEngine::Raster) return nullptr;
  auto* image = dynamic_cast<QImage*>(engine->paintDevice());
  if (image == nullptr || !image->isDetached()) return nullptr;
  if (image->format() != QImage::Format_RGB32 &&
      image->format() != QImage::Format_ARGB32_Premultiplied)
    return nullptr;
  if (p.opacity() != 1 || p.compositionMode() != QPainter::CompositionMode_SourceOver)
    return nullptr;
  // Moved, and scaled by the pixel ratio only, which the picture has already.
  const QTransform t = p.deviceTransform();
  if (t.type() > QTransform::TxScale || t.m11() != dpr || t.m22() != dpr) return nullptr;
  const QPointF origin = t.map(QPointF(0, 0));
  const QPoint at(static_cast<int>(std::lround(origin.x())),
                  static_cast<int>(std::lround(origin.y())));
  if (QPointF(at) != origin) return nullptr;
  const QRect area(at, size);
  if (!image->rect().contains(area)) return nullptr;
  if (p.hasClipping() && !(QRegion(area) - t.map(p.clipRegion())).isEmpty()) return nullptr;
  const QRegion painted = engine->systemClip();
  if (!painted.isEmpty() && !(QRegion(area) - painted).isEmpty()) return nullptr;
  stride = static_cast<std::size_t>(image->bytesPerLine() / 4);
  return reinterpret_cast<std::uint32_t*>(image->bits()) +
         static_cast<std::size_t>(at.y()) * stride + static_cast<std::size_t>(at.x());
}

}  // namespace

PictureView::PictureView(QWidget* parent) : QFrame(parent) {
  setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAutoFillBackground(false);
}

void PictureView::redraw() { update(contentsRect()); }

void PictureView::paintEvent(QPaintEvent* event) {
  // A tick repaints the picture only; the border when it was uncovered.
  if (!contentsRect().contains(event->rect())) QFrame::paintEvent(event);
  QPainter p(this);
  const QRect area = contentsRect();
  p.setClipRect(area);
  p.translate(area.topLeft());
  paintPicture(p, area.size());
}

PlotView::PlotView(QWidget* parent) : PictureView(parent) {}

void PlotView::showFrame(const ChartFrame& frame) {
  frame_ = &frame;
  redraw();
}

void PlotView::paintPicture(QPainter& p, QSize size) {
  if (!frame_) {
    p.fillRect(QRect(QPoint(), size), Qt::white);
    return;
  }
  const qreal dpr = devicePixelRatioF();
  const auto device = [dpr](double v) { return static_cast<int>(std::lround(v * dpr)); };
  const int w = device(size.width()), h = device(size.height());
  const int gridWidth = std::max(1, device(kGridLineWidth));
  const int traceWidth = std::max(1, device(kTraceLineWidth));
  std::size_t stride = 0;
  if (std::uint32_t* pixels = DirectPixels(p, QSize(w, h), dpr, stride)) {
    canvas_.draw(*frame_, pixels, stride, w, h, gridWidth, traceWidth);
    return;
  }
  canvas_.draw(*frame_, w, h, gridWidth, traceWidth);
  // One image pixel to one screen pixel.
  QImage& image = canvas_.image();
  image.setDevicePixelRatio(dpr);
  p.drawImage(QPoint(), image);
}

YAxisView::YAxisView(QWidget* parent) : PictureView(parent) {}

bool YAxisView::Label::set(double value) {
  if (fitted_ && value == value_) return false;
  value_ = value;
  fitted_ = false;
  return true;
}

void YAxisView::Label::fit(const QFont& font, int width, int usualLeft, int top) {
  if (fitted_ && width == fittedWidth_ && font == askedFont_) return;
  fitted_ = true;
  fittedWidth_ = width;
  askedFont_ = font;
  font_ = font;
  const auto textWidth = [](const QFontMetrics& m, const std::string& text) {
    return TextWidth(m, Q(text));
  };
  // The forms from the most digits to the fewest, each tried at its usual
  // place, then moved left as far as it must be.
  std::vector<std::string> forms = {FileForm(value_), NumText(value_)};
  for (int digits = 15; digits >= 1; --digits) {
    std::string form = CompactNumText(value_, digits);
    if (form != forms.back()) forms.push_back(std::move(form));
  }
  const QFontMetrics metrics(font_);
  for (const std::string& form : forms) {
    const int w = textWidth(metrics, form);
    if (w > width) continue;
    text_ = form;
    rect_ = QRect(std::min(usualLeft, width - w), top, w, metrics.height());
    stamp_.set(text_);
    return;
  }
  // Not even one digit fits in this font: the shortest form in a smaller one.
  text_ = forms.back();
  const int px = QFontInfo(font_).pixelSize();
  for (int size = px - 1; size >= kSmallestTextPx; --size) {
    font_.setPixelSize(size);
    if (textWidth(QFontMetrics(font_), text_) <= width) break;
  }
  const QFontMetrics small(font_);
  rect_ = QRect(0, top, std::min(textWidth(small, text_), width), small.height());
  stamp_.set(text_);
}

void YAxisView::Label::draw(QPainter& p, QColor ink, qreal dpr) {
  stamp_.draw(p, rect_.topLeft(), font_, ink, dpr, fittedWidth_ - rect_.left());
}

void YAxisView::setLabels(double top, double bottom) {
  const bool changed = top_.set(top);
  if (bottom_.set(bottom) || changed) {
    fitLabels();
    redraw();
  }
}

void YAxisView::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange) fitLabels();
  PictureView::changeEvent(event);
}

void YAxisView::fitLabels() {
  const QSize size = contentsRect().size();
  const int left = static_cast<int>(std::lround(size.width() / 2.0 - Twips(100)));
  bottom_.fit(font(), size.width(), left, static_cast<int>(std::lround(size.height() - Twips(300))));
  top_.fit(font(), size.width(), left, static_cast<int>(std::lround(Twips(10))));
}

void YAxisView::paintPicture(QPainter& p, QSize size) {
  p.fillRect(QRect(QPoint(), size), palette().window());
  fitLabels();  // nothing to do unless the size or font changed
  const QColor ink = palette().color(foregroundRole());
  bottom_.draw(p, ink, devicePixelRatioF());
  top_.draw(p, ink, devicePixelRatioF());
}

XAxisView::XAxisView(QWidget* parent) : PictureView(parent) {}

void XAxisView::setLabels(const std::string& period, const std::string& title,
                          const std::string& zero) {
  bool changed = period_.set(period);
  changed = title_.set(title) || changed;
  if (zero_.set(zero) || changed) redraw();
}

void XAxisView::paintPicture(QPainter& p, QSize size) {
  p.fillRect(QRect(QPoint(), size), palette().window());
  const QColor ink = palette().color(foregroundRole());
  const qreal dpr = devicePixelRatioF();
  const auto drawAt = [&](TextStamp& text, double x) {
    const QPoint at = At(x, 0);
    text.draw(p, at, font(), ink, dpr, size.width() - at.x());
  };
  drawAt(title_, size.width() / 2.0);
  drawAt(zero_, size.width() - Twips(400));
  drawAt(period_, 0);
}

TitleLabel::TitleLabel(QWidget* parent) : QLabel(parent) {}

void TitleLabel::paintEvent(QPaintEvent* event) {
  QFrame::paintEvent(event);
  const QRect area = contentsRect();
  if (text() != shown_ || area.width() != shownWidth_) {
    shown_ = text();
    shownWidth_ = area.width();
    stamp_.set(S(fontMetrics().elidedText(shown_, Qt::ElideRight, shownWidth_)));
  }
  QPainter p(this);
  p.setClipRect(area);
  stamp_.draw(p, At(area.left(), area.top() + (area.height() - fontMetrics().height()) / 2.0),
              font(), palette().color(foregroundRole()), devicePixelRatioF(), area.width());
}

}  // namespace kvn
