#include "chart/text_stamp.h"

#include <QFontMetrics>
#include <algorithm>
#include <cmath>

#include "qt_support/qt_text.h"

namespace kvn {

namespace {

// The part of a text that can show in maxWidth pixels: all of it, unless it
// is longer than any text that fits, at a pixel or more a character. (Only
// marks that combine with the character before them are narrower.)
std::string_view ShownPart(std::string_view text, int maxWidth) {
  const std::size_t most = 4 * static_cast<std::size_t>(std::max(maxWidth, 0)) + 64;
  return text.substr(0, std::min(text.size(), most));
}

}  // namespace

bool TextStamp::set(const std::string& text) {
  if (text == text_) return false;
  text_ = text;
  rendered_ = false;
  return true;
}

void TextStamp::draw(QPainter& p, QPoint at, const QFont& font, QColor color, qreal dpr,
                     int maxWidth) {
  maxWidth = std::max(maxWidth, 1);
  if (!rendered_ || color.rgb() != color_ || dpr != dpr_ || font != font_ || maxWidth != maxWidth_) {
    rendered_ = true;
    color_ = color.rgb();
    dpr_ = dpr;
    font_ = font;
    maxWidth_ = maxWidth;
    const QString text = Q(std::string(ShownPart(text_, maxWidth)));
    const QFontMetrics metrics(font);
    const int width = std::max(metrics.horizontalAdvance(text), metrics.boundingRect(text).right()) + 2;
    image_ = QImage(static_cast<int>(std::ceil(std::min(width, maxWidth) * dpr)),
                    static_cast<int>(std::ceil(metrics.height() * dpr)),
                    QImage::Format_ARGB32_Premultiplied);
    image_.setDevicePixelRatio(dpr);
    image_.fill(Qt::transparent);
    QPainter q(&image_);
    q.setFont(font);
    q.setPen(color);
    q.drawText(QPointF(0, metrics.ascent()), text);
  }
  p.drawImage(at, image_);
}

std::size_t TextStamp::bytes() const {
  return sizeof(TextStamp) + text_.capacity() + static_cast<std::size_t>(image_.sizeInBytes());
}

void TextCache::draw(QPainter& p, QPoint at, std::string_view text, const QFont& font,
                     QColor color, qreal dpr, int maxWidth) {
  text = ShownPart(text, maxWidth);
  key_.assign(text);
  key_ += '\0';
  key_ += std::to_string(color.rgb());
  auto found = stamps_.find(key_);
  if (found == stamps_.end()) {
    if (stamps_.size() >= kMaxTexts) {
      stamps_.clear();
      bytes_ = 0;
    }
    found = stamps_.emplace(key_, TextStamp(text)).first;
    bytes_ += key_.size() + found->second.bytes();
  }
  TextStamp& stamp = found->second;
  bytes_ -= stamp.bytes();
  stamp.draw(p, at, font, color, dpr, maxWidth);
  bytes_ += stamp.bytes();
  // Drawn already; the next texts start afresh.
  if (bytes_ > kMaxBytes) {
    stamps_.clear();
    bytes_ = 0;
  }
}

}  // namespace kvn
